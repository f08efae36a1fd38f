/*
 * Builds the effects page as one HTML string: fixed markup and styles, the current state as
 * embedded JSON, and a script that keeps the display current. The script draws the embedded state
 * first, then replaces it with whole pictures from /events, or from /state while the stream is
 * down. Both routes end in the same function, which stores the picture with its arrival time and
 * redraws. Between pictures a timer and the animation frame count down locally, so the server
 * needn't send an update for a changing clock.
 */
#include "feed/feed_page.hpp"

namespace feed {
namespace {

// Holds everything up to the scripts and leaves body open for FeedPage to close. The script finds
// status, statustext, running and recent by id and sets the classes used here, so a rename must be
// made in both. Sizes derive from --scale, which the script overrides on the root element; at 2
// the width becomes 680px. The /custom.css link follows the inline styles, so its rules win at
// equal specificity. The lost class on body hides both lists, because their contents can no longer
// be trusted to match the game, while the status box stays visible.
constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Stormbell effects</title>
<style>
:root { --scale: 1; --width: calc(340px * var(--scale)); }
html, body { margin: 0; background: transparent; }
body { font: calc(16px * var(--scale)) / 1.3 "Segoe UI", "DejaVu Sans", "Noto Sans", sans-serif; color: #fff;
  padding: calc(8px * var(--scale)); }
.box { box-sizing: border-box; width: var(--width); max-width: 100%; margin: 0 0 .3em; padding: .2em .5em;
  border-radius: .3em; background: rgba(12, 14, 20, .78); text-shadow: 0 1px 2px #000;
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#status { font-size: 80%; }
#status .dot { display: inline-block; width: .7em; height: .7em; border-radius: 50%; margin-right: .4em;
  background: #d33; vertical-align: baseline; }
#status.linked .dot { background: #dc3; }
#status.ready .dot { background: #3c5; }
#status.lost .dot, #status.stopped .dot { background: #888; }
#status.lost { color: #fc9; }
.effect .line { display: flex; align-items: baseline; gap: .4em; }
.effect .label { font-weight: 600; flex: 0 0 auto; max-width: 62%; overflow: hidden; text-overflow: ellipsis; }
.effect .viewer { flex: 0 1 auto; min-width: 1.5em; overflow: hidden; text-overflow: ellipsis; opacity: .85; }
.effect .right { margin-left: auto; flex: none; font-variant-numeric: tabular-nums; }
.effect .time { display: inline-block; min-width: 2.6em; text-align: right; }
.effect .pausedmark { display: none; margin-right: .4em; font-size: 75%; text-transform: uppercase; color: #ccc; }
.effect.paused .pausedmark { display: inline; }
.effect .bar { height: .25em; margin: .15em 0 .1em; background: rgba(255, 255, 255, .2); border-radius: .12em; }
.effect .fill { height: 100%; background: #6cf; border-radius: .12em; }
.effect.paused .fill { background: #aaa; }
.more { font-size: 80%; opacity: .9; }
#recent { margin-top: .4em; font-size: 85%; }
#recent .fail { color: #f99; }
#recent .end { color: #ccc; }
body.lost #running, body.lost #recent { display: none; }
</style>
<link rel="stylesheet" href="/custom.css">
</head>
<body>
<div id="status" class="box"><span class="dot"></span><span id="statustext">waiting for the game</span></div>
<div id="running"></div>
<div id="recent"></div>
)HTML";

// Times use performance.now() from a picture's arrival, so page and server need no common clock.
// With eight effects and max at 6, five are drawn plus "+3 more". Clocks round up: 60001 ms shows
// 1:01. The 12000 for recent lines must match FeedBoard::kRecentMs. After an error the script
// closes the source itself and retries after 500, 1000, 2000, then 3000 ms; opening resets this. A
// quiet open stream isn't lost; only 3 seconds without stream or picture is. Names go in through
// textContent, so markup in them stays text.
constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  function option(name, fallback, low, high) {
    var value = parseFloat(query.get(name));
    return value >= low && value <= high ? value : fallback;
  }
  var scale = option('scale', 1, 0.01, 10);
  var maxEffects = Math.floor(option('max', 6, 1, 50));
  var maxRecent = Math.floor(option('recent', 4, 0, 20));
  var showFails = query.get('fails') !== '0';
  var showStatus = query.get('status') !== '0';
  var LABEL_CHARS = 28, VIEWER_CHARS = 25, RECENT_CHARS = 60, LOST_AFTER_MS = 3000;
  document.documentElement.style.setProperty('--scale', String(scale));
  var state = null, stateAt = 0, shown = [];
  var running = document.getElementById('running');
  var recent = document.getElementById('recent');
  var status = document.getElementById('status');
  if (maxRecent === 0) recent.style.display = 'none';
  if (!showStatus) status.style.display = 'none';

  function cut(value, chars) {
    var points = Array.from(String(value));
    return points.length > chars ? points.slice(0, chars - 1).join('') + '\u2026' : points.join('');
  }
  function text(tag, cls, value) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    node.textContent = value;
    return node;
  }
  function clock(ms) {
    var s = Math.ceil(ms / 1000);
    var m = Math.floor(s / 60);
    s = s % 60;
    return m + ':' + (s < 10 ? '0' : '') + s;
  }
  function left(effect, now) {
    return effect.paused ? effect.remainingMs : Math.max(0, effect.remainingMs - (now - stateAt));
  }

  // The feed: the event stream while it is up; while it is down, /state
  // polled each second and the stream tried again with a growing pause.
  // Without either for a few seconds the page says so and shows no effects.
  var lost = false, source = null, streaming = false, lastHeard = performance.now(), retryMs = 500, retry = 0;
  function renderStatus() {
    var stopped = state && state.bridge === 'stopped';
    var linked = state && state.link === 'connected';
    var words;
    if (lost) {
      status.className = 'box lost';
      words = stopped ? 'feed lost \u00b7 bridge stopped' : 'feed lost \u00b7 reconnecting';
    } else if (!state) {
      status.className = 'box';
      words = 'waiting for the game';
    } else if (stopped) {
      status.className = 'box stopped';
      words = 'bridge stopped';
    } else {
      status.className = 'box' + (linked ? (state.game === 'Ready' ? ' ready' : ' linked') : '');
      words = (linked ? 'Stormbell connected' : 'Stormbell not connected') + ' \u00b7 game ' + state.game;
    }
    document.getElementById('statustext').textContent = words;
    document.body.className = lost ? 'lost' : '';
  }
  function render() {
    renderStatus();
    running.textContent = '';
    recent.textContent = '';
    shown = [];
    if (!state) return;
    shown = state.running.slice(0, state.running.length > maxEffects ? maxEffects - 1 : maxEffects);
    shown.forEach(function (effect) {
      var box = text('div', 'box effect' + (effect.paused ? ' paused' : ''), '');
      box.dataset.id = String(effect.id);
      var line = text('div', 'line', '');
      line.appendChild(text('bdi', 'label', cut(effect.label, LABEL_CHARS)));
      if (effect.viewer) line.appendChild(text('bdi', 'viewer', cut(effect.viewer, VIEWER_CHARS)));
      var right = text('span', 'right', '');
      right.appendChild(text('span', 'pausedmark', 'paused'));
      right.appendChild(text('span', 'time', ''));
      line.appendChild(right);
      box.appendChild(line);
      var bar = text('div', 'bar', '');
      bar.appendChild(text('div', 'fill', ''));
      box.appendChild(bar);
      running.appendChild(box);
    });
    if (state.running.length > shown.length) {
      running.appendChild(text('div', 'box more', '+' + (state.running.length - shown.length) + ' more'));
    }
    var lines = state.recent.filter(function (entry) { return showFails || entry.status !== 'fail'; });
    lines.slice(Math.max(0, lines.length - maxRecent)).forEach(function (entry) {
      var line = text('div', 'box ' + entry.status, '');
      line.appendChild(text('bdi', '', cut(entry.text, RECENT_CHARS)));
      line.dataset.until = String(stateAt + 12000 - entry.ageMs);
      recent.appendChild(line);
    });
    tick();
  }
  function tick() {
    var now = performance.now();
    if (!lost && !streaming && now - lastHeard > LOST_AFTER_MS) {
      lost = true;
      render();
    }
    if (!state) return;
    var boxes = running.querySelectorAll('.effect');
    for (var i = 0; i < boxes.length && i < shown.length; i++) {
      var ms = left(shown[i], now);
      boxes[i].querySelector('.time').textContent = clock(ms);
      var share = shown[i].totalMs > 0 ? Math.min(1, ms / shown[i].totalMs) : 0;
      boxes[i].querySelector('.fill').style.width = (share * 100).toFixed(2) + '%';
    }
    var lines = recent.children;
    for (var j = lines.length - 1; j >= 0; j--) {
      if (Number(lines[j].dataset.until) <= now) recent.removeChild(lines[j]);
    }
  }
  function heard(picture) {
    if (!picture || !Array.isArray(picture.running) || !Array.isArray(picture.recent)) return;
    state = picture;
    stateAt = performance.now();
    lastHeard = stateAt;
    lost = false;
    render();
  }
  function take(event) {
    try { heard(JSON.parse(event.data).state); } catch (e) {}
  }
  function poll() {
    fetch('/state', { cache: 'no-store' }).then(function (r) {
      if (!r.ok) throw new Error(String(r.status));
      return r.json();
    }).then(heard).catch(function () {});
  }
  function connect() {
    retry = 0;
    source = new EventSource('/events');
    ['start', 'pause', 'resume', 'end', 'state', 'recent'].forEach(function (type) {
      source.addEventListener(type, take);
    });
    source.onopen = function () {
      streaming = true;
      retryMs = 500;
      lastHeard = performance.now();
    };
    source.onerror = function () {
      // Whatever failed (a refusal, the game gone), this page tries again itself.
      source.close();
      if (streaming) lastHeard = performance.now();
      streaming = false;
      if (!retry) retry = setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 3000);
      poll();
    };
  }
  try { heard(JSON.parse(document.getElementById('initial').textContent)); } catch (e) {}
  connect();
  setInterval(function () { if (!streaming) poll(); }, 1000);
  (function frame() { tick(); requestAnimationFrame(frame); })();
  setInterval(tick, 250);
})();
)JS";

}  // namespace

std::string FeedPage(const std::string& nonce, const std::string& stateJson) {
  // The JSON element comes before the script because the script runs as soon as it is parsed and
  // looks up the id initial at once. Its application/json type makes the browser keep it as data
  // instead of running it. If that text can't be parsed, the script ignores the error and shows
  // "waiting for the game" until the stream or a poll brings a picture.
  return std::string(kHead) + "<script type=\"application/json\" id=\"initial\">" + stateJson +
         "</script>\n<script nonce=\"" + nonce + "\">" + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace feed
