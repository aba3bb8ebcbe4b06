# What the release checks share, sourced first: the checks' folder and the
# project's root, a scratch folder removed at the end, and the failed
# checks counted for the verdict that ends each script.
here="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'ok   %s\n' "$*"; }

# The script's last command: how many failed, and its exit status.
verdict() {
    echo "$failures failures"
    [ "$failures" -eq 0 ]
}
