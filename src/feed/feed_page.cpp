#include "feed/feed_page.hpp"

namespace feed {
namespace {

constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Stormbell effects</title>
<style>
:root { --scale: 1; }
html, body { margin: 0; background: transparent; }
body { font: calc(16px * var(--scale)) / 1.35 "Segoe UI", "DejaVu Sans", sans-serif; color: #fff;
  text-shadow: 0 1px 2px #000, 0 0 4px #000; padding: calc(8px * var(--scale)); }
#status { font-size: 75%; opacity: .8; margin-bottom: .4em; }
#status .dot { display: inline-block; width: .7em; height: .7em; border-radius: 50%; margin-right: .35em;
  background: #d33; vertical-align: baseline; }
#status.linked .dot { background: #dc3; }
#status.ready .dot { background: #3c5; }
.effect { width: calc(320px * var(--scale)); margin: 0 0 .5em; padding: .3em .5em; border-radius: .3em;
  background: rgba(0, 0, 0, .45); }
.effect .label { font-weight: 600; }
.effect .viewer { opacity: .85; margin-left: .4em; }
.effect .time { float: right; font-variant-numeric: tabular-nums; }
.effect .bar { height: .3em; margin-top: .25em; background: rgba(255, 255, 255, .2); border-radius: .15em; }
.effect .fill { height: 100%; background: #6cf; border-radius: .15em; }
.effect.paused .fill { background: #aaa; }
.effect .pausedmark { display: none; margin-left: .4em; font-size: 75%; text-transform: uppercase; opacity: .8; }
.effect.paused .pausedmark { display: inline; }
#recent { margin-top: .6em; font-size: 85%; }
#recent div { opacity: .9; }
#recent .fail { color: #f99; }
#recent .end { opacity: .7; }
</style>
<link rel="stylesheet" href="/custom.css">
</head>
<body>
<div id="status"><span class="dot"></span><span id="statustext">waiting for the game</span></div>
<div id="running"></div>
<div id="recent"></div>
)HTML";

constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var showRecent = query.get('recent') !== '0';
  var scale = parseFloat(query.get('scale'));
  if (scale > 0 && scale <= 10) document.documentElement.style.setProperty('--scale', String(scale));
  var state = null, stateAt = 0;
  var running = document.getElementById('running');
  var recent = document.getElementById('recent');
  if (!showRecent) recent.style.display = 'none';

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
  function render() {
    if (!state) return;
    var status = document.getElementById('status');
    var linked = state.link === 'connected';
    status.className = linked ? (state.game === 'Ready' ? 'ready' : 'linked') : '';
    document.getElementById('statustext').textContent =
      (linked ? 'Stormbell connected' : 'Stormbell not connected') + ' \u00b7 game ' + state.game;
    running.textContent = '';
    state.running.forEach(function (effect) {
      var box = text('div', 'effect' + (effect.paused ? ' paused' : ''), '');
      box.dataset.id = String(effect.id);
      box.appendChild(text('span', 'label', effect.label));
      if (effect.viewer) box.appendChild(text('span', 'viewer', effect.viewer));
      box.appendChild(text('span', 'pausedmark', 'paused'));
      box.appendChild(text('span', 'time', ''));
      var bar = text('div', 'bar', '');
      bar.appendChild(text('div', 'fill', ''));
      box.appendChild(bar);
      running.appendChild(box);
    });
    recent.textContent = '';
    state.recent.forEach(function (entry) {
      var line = text('div', entry.status, entry.text);
      line.dataset.until = String(stateAt + 12000 - entry.ageMs);
      recent.appendChild(line);
    });
    tick();
  }
  function tick() {
    if (!state) return;
    var now = performance.now();
    var boxes = running.children;
    for (var i = 0; i < boxes.length && i < state.running.length; i++) {
      var effect = state.running[i];
      var ms = left(effect, now);
      boxes[i].querySelector('.time').textContent = clock(ms);
      var share = effect.totalMs > 0 ? Math.min(1, ms / effect.totalMs) : 0;
      boxes[i].querySelector('.fill').style.width = (share * 100).toFixed(2) + '%';
    }
    var lines = recent.children;
    for (var j = lines.length - 1; j >= 0; j--) {
      if (Number(lines[j].dataset.until) <= now) recent.removeChild(lines[j]);
    }
  }
  function take(event) {
    try {
      state = JSON.parse(event.data).state;
      stateAt = performance.now();
      render();
    } catch (e) {}
  }
  function poll() {
    fetch('/state', { cache: 'no-store' }).then(function (r) { return r.json(); }).then(function (s) {
      state = s;
      stateAt = performance.now();
      render();
    }).catch(function () {});
  }
  try {
    state = JSON.parse(document.getElementById('initial').textContent);
    stateAt = performance.now();
    render();
  } catch (e) {}
  var source = new EventSource('/events');
  ['start', 'pause', 'resume', 'end', 'state', 'recent'].forEach(function (type) {
    source.addEventListener(type, take);
  });
  source.onerror = function () { setTimeout(poll, 1000); };
  (function frame() { tick(); requestAnimationFrame(frame); })();
  setInterval(tick, 250);
})();
)JS";

}  // namespace

std::string FeedPage(const std::string& nonce, const std::string& stateJson) {
  return std::string(kHead) + "<script type=\"application/json\" id=\"initial\">" + stateJson +
         "</script>\n<script nonce=\"" + nonce + "\">" + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace feed
