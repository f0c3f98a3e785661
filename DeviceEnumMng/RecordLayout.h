// How many fields each record has, for the code that names every field of a record: the
// model's record comparison (TreeModelCells.cpp, SameRecord) and the tests'
// (tests/support/RecordCompare.h). A field added to a record stops the build in both until
// each compares it too; then the count here is updated. (Not installed.)
//
// The records are aggregates, so their fields can be counted: a record can be
// brace-initialised from as many values as it has fields, and not from one more.
#ifndef DEVICEENUMMNG_RECORDLAYOUT_H
#define DEVICEENUMMNG_RECORDLAYOUT_H

#include <cstddef>
#include <type_traits>
#include <utility>

#include "DeviceEnumMng.h"

namespace RecordLayout {

// Converts to the type of any field (only named in unevaluated contexts).
struct AnyField
{
    template <typename T>
    operator T() const;
};

template <typename T, typename Seq, typename = void>
struct TakesValues : std::false_type
{
};

template <typename T, std::size_t... I>
struct TakesValues<T, std::index_sequence<I...>, std::void_t<decltype(T{(static_cast<void>(I), AnyField{})...})>>
    : std::true_type
{
};

template <typename T, std::size_t N = 0>
constexpr std::size_t FieldCount()
{
    if constexpr (TakesValues<T, std::make_index_sequence<N + 1>>::value)
        return FieldCount<T, N + 1>();
    else
        return N;
}

constexpr bool Matches()
{
    return FieldCount<StructDeviceInfo>() == 8 && FieldCount<StructHostNetInfo>() == 7
        && FieldCount<StructNetWork>() == 5 && FieldCount<StructAddressEntry>() == 3;
}

} // namespace RecordLayout

#define DEM_RECORD_FIELDS_COMPARED() \
    static_assert(RecordLayout::Matches(), "a record has another field: compare it here, then update RecordLayout.h")

#endif
