/*
 * Tests how Invidious instances are listed and then probed for a playable stream. Each probe test
 * starts LoopbackServer instances, scripts a reply per request target, and uses options_for to
 * point every built-in origin at one server, so no probe leaves the machine. Instances named in
 * the environment come from an EnvReader that answers only for kInvidiousEnv. The assertions then
 * read back the requests each server recorded, checking order, headers and counts, next to the
 * returned ProxyStream or the ProbeMiss that reports what the attempts met.
 */
#include "src/backend/proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/closed_port.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using orba::ProbeOptions;
using orba::ProxyStream;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;

// Builds an environment reader that answers only the Invidious variable, with the given value
// (nullopt meaning unset), and nothing for any other name, so no test depends on the real process
// environment.
orba::EnvReader env_with(std::optional<std::string> value) {
  return [value](std::string_view name) -> std::optional<std::string> {
    if (name == orba::kInvidiousEnv) return value;
    return std::nullopt;
  };
}

// The target a probe is expected to request for one id and itag; the tests use it both to route
// scripted replies and to compare against recorded requests.
std::string probe_target(std::string_view id, int itag) {
  return "/latest_version?id=" + std::string(id) + "&itag=" + std::to_string(itag) + "&local=true";
}

// Points every service origin, each built-in Invidious instance included, at the one built-in
// server, so a probe that falls through to the built-ins reaches only loopback; env optionally
// supplies the environment's instance list.
ProbeOptions options_for(const LoopbackServer& builtin, std::optional<std::string> env = std::nullopt) {
  ProbeOptions o;
  o.origins = orba::ServiceOrigins::all_at(builtin.origin());
  o.env = env_with(std::move(env));
  return o;
}

// The default ServiceOrigins holds six built-in instances. An unset or empty variable yields
// exactly those; otherwise entries are split on commas, trimmed of spaces, empty ones dropped, and
// placed ahead of the six, e.g. " a , ,b/ " gives "a", "b/" and then the six, the trailing slash
// still kept at this stage.
TEST(ProxyInstances, EnvironmentFirstThenTheBuiltIns) {
  const orba::ServiceOrigins origins;
  std::vector<std::string> six = origins.invidious;
  ASSERT_EQ(six.size(), 6u);
  EXPECT_EQ(orba::proxy_instances(env_with(std::nullopt), origins), six);
  EXPECT_EQ(orba::proxy_instances(env_with(""), origins), six);
  std::vector<std::string> want = {"a", "b/"};
  want.insert(want.end(), six.begin(), six.end());
  EXPECT_EQ(orba::proxy_instances(env_with(" a , ,b/ "), origins), want);
  // Invalid UTF-8 is read with replacement characters, not dropped.
  EXPECT_EQ(orba::proxy_instances(env_with("x\xff"), origins).front(), "x\xEF\xBF\xBD");
}

TEST(ProxyInstances, StreamAddresses) {
  // Repeated trailing slashes on the instance collapse to one separator, and the id is
  // percent-encoded (a space as "+"), so "&", "=", "#", "/" or non-ASCII bytes in it cannot add
  // query fields or change the path.
  EXPECT_EQ(orba::invidious_stream_url("https://inv.example//", "dQw4w9WgXcQ", 22),
            "https://inv.example/latest_version?id=dQw4w9WgXcQ&itag=22&local=true");
  EXPECT_EQ(orba::invidious_stream_url("https://inv.example", "a b&itag=1#x/é", 18),
            "https://inv.example/latest_version?id=a+b%26itag%3D1%23x%2F%C3%A9&itag=18&local=true");
}

// Formats are tried in kProxyFormats order, itag 22 before 18. The 404 on 22 moves on to 18, whose
// 4096-byte body counts as served, so the result names the instance URL for 18, the second
// format's mime type and "360p". The second request asked for only the first 2048 bytes and
// carried the probe's user agent.
TEST(ProbeProxyStream, FirstFormatThatServesBytes) {
  LoopbackServer builtin;
  builtin.route(probe_target("vid", 22), ScriptedReply::text("", 404));
  builtin.route(probe_target("vid", 18), ScriptedReply::text(std::string(4096, 'v')));
  auto got = orba::probe_proxy_stream("vid", options_for(builtin));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ProxyStream{"vid", builtin.url(probe_target("vid", 18)), std::string(orba::kProxyFormats[1].mime_type),
                               "360p", 18, true}));
  const auto requests = builtin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, probe_target("vid", 22));
  EXPECT_EQ(requests[1].header("Range"), "bytes=0-2047");
  EXPECT_EQ(requests[1].header("User-Agent"), orba::kProbeUserAgent);
}

// The named instance answers both formats with empty bodies, once with 200 and once with 206, and
// neither counts as served, so both formats are tried there before the built-in server's non-empty
// reply for itag 22 is taken.
TEST(ProbeProxyStream, EnvironmentInstancesComeFirstAndEmptyBodiesAreSkipped) {
  LoopbackServer named;
  LoopbackServer builtin;
  named.route(probe_target("vid", 22), ScriptedReply::text(""));
  named.route(probe_target("vid", 18), ScriptedReply::text("", 206));
  builtin.route(probe_target("vid", 22), ScriptedReply::text("bytes"));
  // The environment value carries surrounding spaces, a trailing slash and an empty entry, yet the
  // named server is still asked first.
  auto got = orba::probe_proxy_stream("vid", options_for(builtin, " " + named.origin() + "/ ,"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->quality, "720p");
  EXPECT_EQ(got->itag, 22u);
  EXPECT_EQ(got->url, builtin.url(probe_target("vid", 22)));
  EXPECT_EQ(named.requests().size(), 2u);
  EXPECT_EQ(named.requests()[0].target, probe_target("vid", 22));  // the trailing "/" was dropped
}

// The server ignores the range and announces a 50 MiB body, but sends four times what the
// probe reads and then nothing more: only a probe that stops reading in time finds the stream.
// A probe that waited for the whole body would run into its limit (far beyond what the first
// bytes take on any machine) and fail.
TEST(ProbeProxyStream, ServerIgnoringTheRangeIsReadOnlyInPart) {
  LoopbackServer builtin;
  ScriptedReply whole = ScriptedReply::text(std::string(4 * orba::kProbeBodyLimit, 'v'));
  whole.headers = {{"Content-Length", std::to_string(50u << 20)}};
  whole.ignore_range = true;
  builtin.route(probe_target("vid", 22), whole);
  ProbeOptions options = options_for(builtin);
  // With only this one instance, the single recorded request shows the first format was accepted
  // from the partial read alone.
  options.origins.invidious = {builtin.origin()};
  options.request_timeout = 30s;
  options.deadline = 10min;
  auto got = orba::probe_proxy_stream("vid", options);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->itag, 22u);
  EXPECT_EQ(builtin.requests().size(), 1u);
}

// The 302 is followed to /videoplayback to fetch bytes, but the reported URL stays the instance's
// latest_version address, not the redirect target.
TEST(ProbeProxyStream, RedirectsAreFollowed) {
  LoopbackServer builtin;
  builtin.route(probe_target("vid", 22), ScriptedReply::redirect(302, "/videoplayback?x=1"));
  builtin.route("/videoplayback", ScriptedReply::text("bytes"));
  auto got = orba::probe_proxy_stream("vid", options_for(builtin));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->url, builtin.url(probe_target("vid", 22)));
}

TEST(ProbeProxyStream, DeadlineEndsTheProbeBeforeLaterInstances) {
  LoopbackServer stalled;
  LoopbackServer builtin;
  vesk::ManualClock clock;
  // Each stalled attempt costs four seconds of the probe's clock: the second attempt starts
  // before the six-second deadline, no third one does.
  stalled.route_handler("/latest_version", [&](const orba_test::RecordedRequest&) {
    clock.advance(4s);
    ScriptedReply stall;
    stall.stall = true;
    return stall;
  });
  builtin.route(probe_target("vid", 22), ScriptedReply::text("bytes"));
  // Two environment entries point at the stalled server ahead of the built-in one; the manual
  // clock rather than wall time drives the deadline, and the 500 ms request timeout ends each
  // stalled attempt.
  ProbeOptions o = options_for(builtin, stalled.origin() + "," + stalled.origin());
  o.clock = &clock;
  o.request_timeout = 500ms;
  EXPECT_FALSE(orba::probe_proxy_stream("vid", o));
  // Two stalled attempts and no request to the built-in server show the deadline stops the probe
  // before the built-ins are reached.
  EXPECT_EQ(stalled.count("/latest_version"), 2u);
  EXPECT_EQ(builtin.requests().size(), 0u);
}

// Counting reads shows the environment is consulted once per call rather than cached. With no
// routes every request gets 404: six instances times two formats is 12 per call, 24 over two
// calls.
TEST(ProbeProxyStream, NothingServedGivesNothingAndTheEnvironmentIsReadEachCall) {
  LoopbackServer builtin;  // unrouted: 404 everywhere
  std::atomic<int> reads = 0;
  ProbeOptions o = options_for(builtin);
  o.env = [&](std::string_view) -> std::optional<std::string> {
    ++reads;
    return std::nullopt;
  };
  const auto first = orba::probe_proxy_stream("vid", o);
  ASSERT_FALSE(first);
  EXPECT_FALSE(orba::probe_proxy_stream("vid", o));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(builtin.requests().size(), 24u);  // six instances, two formats, two calls
  // What the attempts met, for the player to say.
  EXPECT_EQ(first.error(), (orba::ProbeMiss{12, 12, 404, ""}));
  EXPECT_EQ(first.error().reason(), "the Invidious instances refused it (HTTP 404 Not Found)");
}

// Two instances: a closed port that refuses connections and a server answering every
// latest_version request with an empty body. Two formats over two instances make four attempts; a
// refused connection mixed with empty answers is reported as nothing served.
TEST(ProbeProxyStream, WhatAProbeThatFoundNothingMet) {
  LoopbackServer empty;  // answers, but with empty bodies
  ScriptedReply nothing = ScriptedReply::text("");
  nothing.ignore_range = true;
  empty.route("/latest_version", nothing);
  ProbeOptions o = options_for(empty);
  o.origins.invidious = {"http://127.0.0.1:" + std::to_string(orba_test::closed_port()), empty.origin()};
  const auto met = orba::probe_proxy_stream("vid", o);
  ASSERT_FALSE(met);
  EXPECT_EQ(met.error(), (orba::ProbeMiss{4, 2, 0, "could not connect"}));
  EXPECT_EQ(met.error().reason(), "no Invidious instance served any of it");

  // With only the closed port left, the reason instead says no instance could be reached and
  // quotes the connection error.
  o.origins.invidious = {"http://127.0.0.1:" + std::to_string(orba_test::closed_port())};
  EXPECT_EQ(orba::probe_proxy_stream("vid", o).error().reason(),
            "no Invidious instance could be reached (could not connect)");
}

}  // namespace
