// What the daemon publishes over MQTT, checked as values: addresses from the command line,
// JSON that stays valid for any name, the hub's trigger topics, the unnamed-code rule, the
// offline buffer and the queue from callers to the output's thread.
#include "daemon/mqtt_messages.h"

#include <gtest/gtest.h>

namespace sfh56::daemon::mqtt {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(MqttMessages, BrokerAddresses) {
  struct Case {
    const char* text;
    const char* expected;  // "tls user host port", or "error: <part of the reason>"
  } cases[] = {
      {"mqtt://broker", "0  broker 1883"},
      {"mqtts://broker", "1  broker 8883"},
      {"mqtt://ha@192.168.1.5:1884", "0 ha 192.168.1.5 1884"},
      {"mqtts://me@x.example:65535", "1 me x.example 65535"},
      {"mqtt://[::1]:1999", "0  ::1 1999"},
      {"mqtt://u@[fe80::1]", "0 u fe80::1 1883"},
      {"mqtt://a@b@host", "0 a@b host 1883"},
      {"http://broker", "error: must start with mqtt://"},
      {"broker:1883", "error: must start with mqtt://"},
      {"mqtt://", "error: no host"},
      {"mqtt://:1883", "error: no host"},
      {"mqtt://user:secret@host", "error: --mqtt-password-file"},
      {"mqtt://@host", "error: empty user"},
      {"mqtt://host:0", "error: 1 to 65535"},
      {"mqtt://host:65536", "error: 1 to 65535"},
      {"mqtt://host:", "error: 1 to 65535"},
      {"mqtt://host:18x3", "error: 1 to 65535"},
      {"mqtt://host:-1", "error: 1 to 65535"},
      {"mqtt://host/topic", "error: no path"},
      {"mqtt://[::1", "error: closing ']'"},
      {"mqtt://[::1]x", "error: after the broker's IPv6"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto address = ParseBrokerAddress(c.text, error);
    std::string got = address ? std::to_string(address->tls) + " " + address->user + " " +
                                    address->host + " " + std::to_string(address->port)
                              : "error: " + error;
    std::string expected = c.expected;
    if (expected.starts_with("error: ")) {
      EXPECT_FALSE(address) << c.text;
      EXPECT_NE(got.find(expected.substr(7)), std::string::npos) << c.text << " -> " << got;
    } else {
      EXPECT_EQ(got, expected) << c.text;
    }
  }
}

TEST(MqttMessages, PasswordFilesAndTopicNames) {
  struct Case {
    const char* contents;
    const char* password;  // nullptr: refused
  } passwords[] = {{"s3cret\n", "s3cret"},
                   {"s3cret\r\nsecond line\n", "s3cret"},
                   {"no line end", "no line end"},
                   {"", nullptr},
                   {"\nlater", nullptr}};
  for (const auto& c : passwords) {
    std::string error;
    auto password = PasswordFromFile(c.contents, error);
    EXPECT_EQ(password.value_or("(refused)"), c.password ? c.password : "(refused)");
  }
  std::string error;
  EXPECT_FALSE(PasswordFromFile(std::string("a\0b", 3), error));

  EXPECT_EQ(CheckTopicPrefix("p", "home/ir"), "");
  EXPECT_EQ(CheckTopicLevel("d", "living-room"), "");
  for (const char* bad : {"", "a/+", "#", "/a", "a/", "a//b"}) {
    EXPECT_NE(CheckTopicPrefix("p", bad), "") << bad;
  }
  EXPECT_NE(CheckTopicLevel("d", "a/b"), "");
}

TEST(MqttMessages, JsonStaysValidForAnyName) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"Power", R"("Power")"},
      {R"(say "hi" \ now)", R"("say \"hi\" \\ now")"},
      {"tab\there\nline", R"("tab\u0009here\u000aline")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"Lautst\xC3\xA4rke \xE2\x86\x91 \xF0\x9F\x93\xBA",
       "\"Lautst\xC3\xA4rke \xE2\x86\x91 \xF0\x9F\x93\xBA\""},
      {"latin1 \xE4!", R"("latin1 \ufffd!")"},
      {"cut \xE2\x86", R"("cut \ufffd\ufffd")"},
      {"overlong \xC0\xAF", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xED\xA0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"too big \xF4\x90\x80\x80", R"("too big \ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;

  EXPECT_EQ(CodeJson({"48B7", 0, "Power", "tv", false}),
            R"({"code":"48B7","repeat":0,"name":"Power","remote":"tv","shift_coded":false})");
  Code unnamed{"C03F", 3, "", "", true};
  EXPECT_EQ(CodeJson(unnamed),
            R"({"code":"C03F","repeat":3,"name":null,"remote":null,"shift_coded":true})");
  EXPECT_EQ(ActionText(unnamed), "C03F");
  EXPECT_EQ(ActionText({"48B7", 0, "Power", "tv", false}), "Power");
}

TEST(MqttMessages, TriggerConfigs) {
  DeviceInfo device{"living room/1", "1.15", "ha", "sfh56/x/action"};
  auto plus = DiscoveryConfig(device, "Vol+");
  auto minus = DiscoveryConfig(device, "Vol-");
  EXPECT_TRUE(plus.retain);
  EXPECT_NE(plus.topic, minus.topic);
  EXPECT_EQ(DiscoveryConfig(device, "Vol+").topic, plus.topic) << "a button keeps its topic";
  // <prefix>/device_automation/<node id>/<object id>/config, the ids of [A-Za-z0-9_-] only.
  ASSERT_TRUE(plus.topic.starts_with("ha/device_automation/living_room_1/Vol_"));
  ASSERT_TRUE(plus.topic.ends_with("/config"));
  std::string ids = plus.topic.substr(3, plus.topic.size() - 3 - 7);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), '/'), 2) << ids;
  EXPECT_EQ(plus.payload,
            R"({"automation_type":"trigger","type":"button_short_press","subtype":"Vol+",)"
            R"("topic":"sfh56/x/action","payload":"Vol+","device":{"identifiers":)"
            R"(["sfh56d_living room/1"],"name":"sfh56d living room/1",)"
            R"("model":"SFH-56 infrared receiver","sw_version":"1.15"}})");
  EXPECT_EQ(MakeTopics("home/ir", "den").availability, "home/ir/den/availability");
}

TEST(MqttMessages, AnUnnamedCodeBecomesATriggerWhenItComesTwiceWithinAMinute) {
  struct Step {
    const char* code;
    int at_seconds;
    bool announce;
  } steps[] = {
      {"AAAA", 0, false},   {"BBBB", 1, false},   // each seen once
      {"AAAA", 30, true},                         // twice within a minute
      {"AAAA", 31, false},                        // announced once only
      {"BBBB", 62, false},                        // 61 s after its first sighting
      {"BBBB", 100, true},                        // 38 s after the second
      {"CCCC", 200, false}, {"CCCC", 260, true},  // exactly a minute apart still counts
  };
  UnnamedCodeRule rule;
  Clock::time_point start{};
  for (const auto& step : steps) {
    EXPECT_EQ(rule.Seen(step.code, start + seconds(step.at_seconds)), step.announce)
        << step.code << " at " << step.at_seconds << " s";
  }
  // A flood of one-off codes stays bounded and does not forget a recent pair.
  for (int i = 0; i < 10000; ++i) rule.Seen("N" + std::to_string(i), start + seconds(300));
  rule.Seen("DDDD", start + seconds(301));
  EXPECT_TRUE(rule.Seen("DDDD", start + seconds(302)));
}

TEST(MqttMessages, OfflineBufferKeepsTheLastHundredCodesOfTenSeconds) {
  struct Case {
    int codes;
    int every_ms;
    int taken_after_last_ms;
    std::size_t kept;
    const char* first_kept;
  } cases[] = {
      {5, 100, 0, 5, "0"},
      {150, 10, 0, 100, "50"},    // the oldest 50 pushed out
      {30, 1000, 500, 10, "20"},  // codes 20..29 are at most 10 s old
      {20, 1000, 10001, 0, ""},   // all too old
  };
  for (const auto& c : cases) {
    OfflineBuffer buffer;
    Clock::time_point start{};
    for (int i = 0; i < c.codes; ++i) {
      buffer.Push(start + milliseconds(i * c.every_ms), {{"t", std::to_string(i), false}});
    }
    auto last = start + milliseconds((c.codes - 1) * c.every_ms);
    auto kept = buffer.Take(last + milliseconds(c.taken_after_last_ms));
    ASSERT_EQ(kept.size(), c.kept) << c.codes << " codes";
    EXPECT_EQ(kept.empty() ? "" : kept.front().messages[0].payload, c.first_kept);
    EXPECT_EQ(buffer.TakeDropped(), static_cast<std::size_t>(c.codes) - c.kept);
    EXPECT_EQ(buffer.TakeDropped(), 0u);
    EXPECT_EQ(buffer.Size(), 0u);
  }
  // A code that comes back from a connection that ended unacknowledged goes before the
  // codes decoded after it.
  OfflineBuffer buffer;
  Clock::time_point start{};
  for (int ms : {300, 100, 200, 0})
    buffer.Push(start + milliseconds(ms), {{"t", std::to_string(ms)}});
  std::string order;
  for (const auto& kept : buffer.Take(start + seconds(1))) order += kept.messages[0].payload + " ";
  EXPECT_EQ(order, "0 100 200 300 ");
}

TEST(MqttMessages, AFullQueueDropsTheOldestCodeButNeverAButtonList) {
  // Items pushed into a queue of three (B: a button list, a digit: a code), and those kept.
  const std::pair<std::string, std::string> cases[] = {
      {"1234", "234"}, {"B123", "B23"}, {"12B34", "B34"}, {"123B", "123B"}, {"BBB1", "BBB1"}};
  for (const auto& [pushed, kept] : cases) {
    std::deque<Pending> queue;
    std::size_t dropped = 0;
    for (const char kind : pushed) {
      Pending item{{}, Code{std::string(1, kind), 0, "", "", false}, std::nullopt};
      if (kind == 'B') item = {{}, std::nullopt, std::vector<std::string>{"Power"}};
      dropped += PushPending(queue, std::move(item), 3);
    }
    std::string after;
    for (const auto& item : queue) after += item.code ? item.code->code : "B";
    EXPECT_EQ(after, kept) << pushed;
    EXPECT_EQ(dropped, pushed.size() - kept.size()) << pushed;
  }
}

TEST(MqttMessages, ReconnectPausesGrowToThirtySeconds) {
  std::vector<long> pauses;
  for (int failures = 1; failures <= 9; ++failures)
    pauses.push_back(ReconnectDelay(failures).count());
  EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30, 30}));
}

}  // namespace
}  // namespace sfh56::daemon::mqtt
