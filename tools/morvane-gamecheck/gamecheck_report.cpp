/*
 * Renders one finished image check as a text report or as one line of JSON, and does no checking
 * of its own. Both reports walk check.findings for the signatures, then hand check.found to the
 * effects code to learn which effects lack one. The failure variants serve a file that gave no
 * image, so they carry a reason in place of findings.
 */
#include "gamecheck_report.hpp"

#include <cstdio>
#include <ctime>

#include "effects/effect_availability.hpp"
#include "effects/effect_catalog.hpp"
#include "game/signature_census.hpp"

namespace gamecheck {
namespace {

// Formats into a fixed buffer, so a result is cut at 511 characters. The arguments go through C
// varargs, which is why strings are passed as c_str(). The file path and the failure reason, which
// have no length limit here, are joined with + instead.
std::string Format(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string Hex(std::uint64_t value) { return Format("0x%llX", static_cast<unsigned long long>(value)); }

// The time stamp as a UTC date; linkers that make reproducible builds put a
// hash or 0 there instead of a time.
std::string StampText(std::uint32_t stamp) {
  // Without this case a stamp of 0 would be shown as the start of 1970.
  if (stamp == 0) return "0 (none)";
  const std::time_t t = static_cast<std::time_t>(stamp);
  std::tm utc{};
#if defined(_WIN32)
  if (gmtime_s(&utc, &t) != 0) return Hex(stamp);
#else
  if (gmtime_r(&t, &utc) == nullptr) return Hex(stamp);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  // The hex value stays in front of the date because it is the only useful part when the stamp is
  // a hash.
  return Hex(stamp) + " (" + text + ")";
}

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += Format("\\u%04X", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string MatchesText(std::size_t matches) {
  if (matches == 0) return "NOT FOUND";
  if (matches == 1) return "found once";
  // A count that has reached kMaxCountedMatches is a lower bound, hence "or more".
  return Format("found %zu%s times", matches, matches >= game::kMaxCountedMatches ? " or more" : "");
}

std::string TargetText(const game::SignatureFinding& f) {
  if (!f.resolved) return "-> outside the image: NOT a static pointer";
  std::string where = f.targetSection != nullptr ? "in " + f.targetSection->name : "in the headers or a gap";
  // A target in the headers or in a gap has no section, so it can never count as writable data.
  const bool data = f.targetSection != nullptr && f.targetSection->writableData();
  return "-> " + Hex(f.targetRva) + " " + where + (data ? " (writable data)" : ": NOT writable data, no static pointer");
}

}  // namespace

std::string TextReport(const std::string& file, const game::PeFileImage& image, const game::ImageCheck& check) {
  std::string out = "morvane-gamecheck: " + file + "\n";
  out += "game build: image size " + Hex(image.bytes.size()) + ", time stamp " + StampText(image.timeStamp) + "\n";
  out += "signatures:\n";
  for (const game::SignatureFinding& f : check.findings) {
    std::string line = Format("  %-10s %s", f.signature->name, MatchesText(f.matches).c_str());
    if (f.found()) {
      line += ", " + std::string(f.matches > 1 ? "first at" : "at") + " RVA " + Hex(f.rva);
      // A target is shown for anchors alone, and only inside the found() branch, because it is
      // derived from the place of the match.
      if (f.signature->anchor) line += " " + TargetText(f);
    }
    out += line + "\n";
    if (f.matches > 1) {
      out += "             warning: more than one match; the bridge takes the first, which after an update may be\n"
             "             the wrong one\n";
    }
  }
  const std::vector<effects::UnavailableEffect> out_of_build = effects::UnavailableEffects(check.found);
  const std::size_t total = effects::EffectCatalog().size();
  out += Format("effects: %zu of %zu available in this game build\n", total - out_of_build.size(), total);
  for (const effects::UnavailableEffect& u : out_of_build) {
    // The temporary strings live until the whole statement ends, so their c_str() pointers hold
    // while Format runs.
    out += Format("  %-16s %-24s missing signature %s\n", std::string(u.code).c_str(),
                  effects::DisplayName(u.code).c_str(), u.missing->name);
  }
  // The exit numbers in these two texts are written by hand; they have to change together with
  // kExitSound and kExitUnsound.
  out += check.sound() ? "verdict: every signature found once where it should be; every effect can work (exit 0)\n"
                       : "verdict: this game build does not match the bridge's signatures (exit 1)\n";
  return out;
}

std::string JsonReport(const std::string& file, const game::PeFileImage& image, const game::ImageCheck& check) {
  std::string out = "{\"file\":" + Json(file);
  out += Format(",\"imageSize\":%zu,\"timeStamp\":%u", image.bytes.size(), image.timeStamp);
  out += ",\"signatures\":[";
  bool first = true;
  for (const game::SignatureFinding& f : check.findings) {
    out += first ? "" : ",";
    first = false;
    out += "{\"name\":" + Json(f.signature->name);
    out += Format(",\"found\":%s,\"matches\":%zu", f.found() ? "true" : "false", f.matches);
    if (f.found()) out += Format(",\"rva\":%llu", static_cast<unsigned long long>(f.rva));
    out += Format(",\"anchor\":%s", f.signature->anchor ? "true" : "false");
    // Keys about the target appear only for an anchor that was found, and targetRva and
    // targetSection only if it also resolved. A reader of the JSON must therefore expect them to
    // be absent; a targetSection of null means that the target lies in no section.
    if (f.signature->anchor && f.found()) {
      out += Format(",\"resolved\":%s", f.resolved ? "true" : "false");
      if (f.resolved) {
        out += Format(",\"targetRva\":%llu", static_cast<unsigned long long>(f.targetRva));
        out += ",\"targetSection\":" + (f.targetSection != nullptr ? Json(f.targetSection->name) : "null");
      }
      out += Format(",\"targetWritableData\":%s",
                    f.targetSection != nullptr && f.targetSection->writableData() ? "true" : "false");
    }
    out += Format(",\"sound\":%s}", f.sound() ? "true" : "false");
  }
  out += "],\"effects\":[";
  // The flag is used again for the second array; without the reset its first entry would start
  // with a comma.
  first = true;
  for (const effects::CatalogEntry& entry : effects::EffectCatalog()) {
    out += first ? "" : ",";
    first = false;
    const game::GameSignature* missing = effects::MissingSignature(entry.code, check.found);
    out += "{\"code\":" + Json(entry.code) + ",\"available\":" + (missing == nullptr ? "true" : "false");
    if (missing != nullptr) out += ",\"missing\":" + Json(missing->name);
    out += "}";
  }
  out += Format("],\"sound\":%s,\"exit\":%d}\n", check.sound() ? "true" : "false",
                check.sound() ? kExitSound : kExitUnsound);
  return out;
}

std::string TextFailure(const std::string& file, const std::string& reason) {
  return "morvane-gamecheck: " + file + ": not a 64-bit game executable: " + reason + " (exit 2)\n";
}

std::string JsonFailure(const std::string& file, const std::string& reason) {
  // This object has an "error" key and no "signatures", "effects" or "sound", which lets a tool
  // tell it from a report.
  return "{\"file\":" + Json(file) + ",\"error\":" + Json(reason) + Format(",\"exit\":%d}\n", kExitNotAnImage);
}

}  // namespace gamecheck
