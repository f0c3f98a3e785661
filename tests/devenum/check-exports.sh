#!/usr/bin/env bash
# Checks that a shared library exports its installed API only: every symbol that
# `nm -D --defined-only` lists belongs to a class or a function that the installed headers
# mark with the export macro (the class's members, vtable and type info; the function's
# overloads), each function so marked is exported, and no function that the headers
# declare at namespace scope lacks the mark. In the AddressSanitizer +
# UndefinedBehaviorSanitizer build (--sanitize address) what the instrumentation adds is
# let through as well: the one-definition markers of exported data, and weak copies of Qt
# classes' inline members and type info.
#   check-exports.sh LIBRARY MACRO [--sanitize SANITIZE] HEADER...
set -euo pipefail

lib=$1
macro=$2
shift 2
sanitize=""
if [ "${1:-}" = --sanitize ]; then
  sanitize=$2
  shift 2
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
alternation() { sort -u | paste -sd '|' -; }

namespaces=$(sed -nE 's/^namespace ([A-Za-z_][A-Za-z0-9_]*).*/\1/p' "$@" | alternation)
classes=$(sed -nE "s/^(class|struct) $macro ([A-Za-z_][A-Za-z0-9_]*).*/\\2/p" "$@" | alternation)
functions=$(sed -nE "s/^$macro [^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)\\(.*/\\1/p" "$@" | alternation)
[ -n "$classes$functions" ] || fail "no declaration marked $macro in $*"

scope="(($namespaces)::)*"
[ -n "$namespaces" ] || scope=""
allowed="^((non-virtual |virtual )?thunk to |vtable for |typeinfo for |typeinfo name for )?$scope($classes)(::|\$)"
[ -n "$classes" ] || allowed='^$'
[ -z "$functions" ] || allowed="$allowed|^$scope($functions)\\("
# The linker's own markers of the data segment.
allowed="$allowed|^(__bss_start|_edata|_end|_init|_fini)\$"

listed=$(nm -DC --defined-only "$lib")
symbols=$(sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' <<<"$listed")
[ -n "$symbols" ] || fail "$lib exports nothing"
stray=$(grep -vE "$allowed" <<<"$symbols" || true)
if [ "$sanitize" = address ] && [ -n "$stray" ]; then
  weakQt=$(sed -nE 's/^[0-9a-fA-F]+ [VWu] ((typeinfo (name )?for )?Q[A-Za-z]*(::|$))/\1/p' <<<"$listed")
  stray=$(grep -vE '^__odr_asan\.' <<<"$stray" | grep -vxF -f <(printf '%s\n' "$weakQt") || true)
fi
[ -z "$stray" ] || fail "$(basename "$lib") exports what its headers do not mark $macro:
$stray"

# A function that an installed header declares at namespace scope without the macro is
# hidden: an application cannot link it.
unmarked=$(grep -HnE '^[A-Za-z_][A-Za-z0-9_:<>,*& ]* [*&]?[A-Za-z_][A-Za-z0-9_]*\(' "$@" |
  grep -vE ":[0-9]+:($macro |inline |template|static |constexpr |typedef |using |class |struct |enum |namespace |Q_[A-Z_]+\()" || true)
[ -z "$unmarked" ] || fail "functions declared without $macro, hidden from applications:
$unmarked"

for name in ${functions//|/ }; do
  grep -qE "^$scope$name\\(" <<<"$symbols" || fail "$(basename "$lib") does not export $name, which its headers mark $macro"
done
echo "$(basename "$lib"): $(wc -l <<<"$symbols") symbols, all of the installed API"
