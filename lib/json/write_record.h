#pragma once
// Writing a record from the table it is read with: each field's key comes from its `fields()`
// row, in the table's order, and its value is written in the form its codec reads, so what a
// program writes and what it reads back name each field once.
//
// Written forms exist for the codecs of plain values (texts, booleans, integers), options
// (none as null), strict lists, member lists, records and records read through a form, and
// for the wrappers that only reword a codec's faults. A table with any other codec does not
// compile here; write such a record by hand.
//
// Like the readers, this is a template header: include it only in the .cpp files that write
// records.

#include <concepts>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "lib/json/decode_record.h"
#include "lib/json/write.h"

namespace json {

// How a codec's stored value is written; specialised below for each codec that has a
// written form.
template <class C>
struct CodecWriter;

template <RecordType Table, class Record>
void write_record(Writer& w, const Record& record);

// Calls `f(key, value)` for each field of `Table`, in the table's order: the field's key and
// the record's value of the member it fills.
template <RecordType Table, class Record, class F>
void for_each_field(const Record& record, F&& f) {
  std::apply([&](const auto&... field) { (f(field.key, record.*(std::remove_cvref_t<decltype(field)>::member)), ...); },
             kFields<Table>);
}

// `record` as a JSON object of `Table`'s fields.
template <RecordType Table, class Record>
void write_record(Writer& w, const Record& record) {
  w.begin_object();
  std::apply(
      [&](const auto&... field) {
        ((w.key(field.key), CodecWriter<typename std::remove_cvref_t<decltype(field)>::Codec>::write(
                                w, record.*(std::remove_cvref_t<decltype(field)>::member))),
         ...);
      },
      kFields<Table>);
  w.end_object();
}

// `record` as the members of a `Value`, for fields whose stored values a `Value` holds as they
// are (texts, booleans, integers).
template <RecordType Table, class Record>
Members record_members(const Record& record) {
  Members out;
  out.reserve(kFieldCount<Table>);
  for_each_field<Table>(record, [&](std::string_view key, const auto& value) { out.emplace_back(key, value); });
  return out;
}

namespace detail {
template <auto A, auto B>
constexpr bool same_member() {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>) return A == B;
  else return false;
}
// Called only when a member has no field: the call is not a constant expression, so the
// mistake stops the build.
inline void member_is_not_in_the_table() {}
}  // namespace detail

// The key of the field of `Table` that fills `Member`.
template <RecordType Table, auto Member>
consteval std::string_view key_of() {
  std::string_view key;
  std::apply([&](const auto&... field) {
    ((detail::same_member<std::remove_cvref_t<decltype(field)>::member, Member>() ? (key = field.key, 0) : 0), ...);
  }, kFields<Table>);
  if (key.empty()) detail::member_is_not_in_the_table();
  return key;
}

// ---- Written forms of the codecs ---------------------------------------------------------

template <>
struct CodecWriter<StringCodec> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
};
template <>
struct CodecWriter<BoolCodec> {
  static void write(Writer& w, bool v) { w.boolean(v); }
};
template <class T, class Name>
struct CodecWriter<IntCodec<T, Name>> {
  static void write(Writer& w, T v) { w.number(v); }
};
template <class C>
struct CodecWriter<OptCodec<C>> {
  static void write(Writer& w, const typename OptCodec<C>::Stored& v) {
    if (v) {
      CodecWriter<C>::write(w, *v);
    } else {
      w.null();
    }
  }
};
template <class C>
struct CodecWriter<ListCodec<C>> {
  static void write(Writer& w, const typename ListCodec<C>::Stored& v) {
    w.begin_array();
    for (const auto& item : v) CodecWriter<C>::write(w, item);
    w.end_array();
  }
};
template <class C>
struct CodecWriter<MemberListCodec<C>> {
  static void write(Writer& w, const typename MemberListCodec<C>::Stored& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      CodecWriter<C>::write(w, value);
    }
    w.end_object();
  }
};
template <class C, Literal W>
struct CodecWriter<Expecting<C, W>> : CodecWriter<C> {};
template <class C>
struct CodecWriter<RangeAsType<C>> : CodecWriter<C> {};
template <class T>
struct CodecWriter<RecordCodec<T>> {
  static void write(Writer& w, const T& v) { write_record<T>(w, v); }
};
template <RecordType Form>
struct CodecWriter<FormCodec<Form>> {
  static void write(Writer& w, const typename Form::Base& v) { write_record<Form>(w, v); }
};

}  // namespace json
