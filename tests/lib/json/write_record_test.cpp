// Writing a record from the table it is read with: the exact text, and that every kind of field
// reads back through the same table as it was written.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/json/decode.h"
#include "lib/json/write_record.h"

namespace {

// A plain record with no table of its own: AddressForm below supplies the table that reads and
// writes it, so Node's home and others go through FormCodec<AddressForm>.
struct Address {
  std::string host;
  std::optional<std::int32_t> port;

  bool operator==(const Address&) const = default;
};

// A record read through a form, as stored records are.
struct AddressForm : Address {
  using Base = Address;
  static constexpr std::string_view kName = "Address";
  static constexpr auto fields() {
    return std::tuple{json::field<&AddressForm::host>("host"),
                      json::field<&AddressForm::port>("port", json::Presence::Optional)};
  }
};

struct Node {
  std::uint64_t id = 0;
  bool up = false;
  Address home;
  std::vector<Address> others;
  std::vector<std::string> tags;
  std::vector<std::pair<std::string, std::string>> labels;
  std::optional<std::string> note;

  bool operator==(const Node&) const = default;

  static constexpr std::string_view kName = "Node";
  static constexpr auto fields() {
    using json::field;
    using json::Presence;
    // Each field is written under its first key only, as both golden texts show, so the "ident"
    // given by also() never appears in the output; the Presence and codec arguments are what the
    // round trip below exercises.
    return std::tuple{field<&Node::id>("id").also("ident"),
                      field<&Node::up>("up", Presence::Defaulted),
                      field<&Node::home, json::FormCodec<AddressForm>>("home"),
                      field<&Node::others, json::ListCodec<json::FormCodec<AddressForm>>>("others"),
                      field<&Node::tags, json::StringListCodec>("tags"),
                      field<&Node::labels, json::StringMapCodec>("labels"),
                      field<&Node::note, json::StringOrNullCodec>("note", Presence::Optional)};
  }
};

std::string written(const Node& n) {
  json::Writer w;
  json::write_record<Node>(w, n);
  return std::move(w).take();
}

TEST(WriteRecord, WritesEachFieldUnderItsTableKeyAndReadsBack) {
  // Each kind of field gets an edge value: the largest uint64 must come out digit for digit, a
  // quote in host is escaped, a port of -1 keeps its sign, an absent port is written as null, and
  // the duplicate "k" label is written twice in order because labels is a list of pairs.
  const Node full{18446744073709551615u, true, {"a\"b", -1}, {{"c", std::nullopt}, {"d", 2}}, {"x", ""},
                  {{"k", "v"}, {"k", "w"}}, "n"};
  EXPECT_EQ(written(full),
            R"({"id":18446744073709551615,"up":true,"home":{"host":"a\"b","port":-1},)"
            R"("others":[{"host":"c","port":null},{"host":"d","port":2}],"tags":["x",""],)"
            R"("labels":{"k":"v","k":"w"},"note":"n"})");
  // A default Node writes every key, with empty optionals as null and empty lists and maps as []
  // and {}, rather than leaving them out.
  EXPECT_EQ(written(Node{}),
            R"({"id":0,"up":false,"home":{"host":"","port":null},"others":[],"tags":[],"labels":{},"note":null})");
  for (const Node& n : {full, Node{}}) {
    auto back = json::decode_text<Node>(written(n));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, n);
  }
}

// A record whose values a `Value` holds as they are.
struct Flat {
  std::string name;
  std::uint64_t at = 0;
  bool on = false;

  static constexpr std::string_view kName = "Flat";
  static constexpr auto fields() {
    return std::tuple{json::field<&Flat::name>("name"), json::field<&Flat::at>("at"), json::field<&Flat::on>("on")};
  }
};

TEST(WriteRecord, KeysAndValueMembersComeFromTheTable) {
  static_assert(json::key_of<Node, &Node::labels>() == "labels");
  static_assert(json::key_of<AddressForm, &AddressForm::port>() == "port");
  // record_members builds a Value straight from the table, and to_string escapes the newline in
  // name as \n.
  EXPECT_EQ(json::to_string(json::record_members<Flat>(Flat{"f\n", 3, true})), R"({"name":"f\n","at":3,"on":true})");
}

}  // namespace
