# The format of the C++ lines a change touches (.clang-format): the lines that
# differ from the base, by git clang-format, so that code written before the
# format was set down is left as it is until someone changes it. The base:
# MORVANE_FORMAT_BASE if set (a branch's merge base, say), else the last
# release tag (v*) that HEAD holds; with neither (no release yet) there is
# nothing to compare with and nothing is checked.

format_base() {
  if [ -n "${MORVANE_FORMAT_BASE:-}" ]; then
    echo "$MORVANE_FORMAT_BASE"
  elif git describe --tags --abbrev=0 --match 'v[0-9]*' HEAD >/dev/null 2>&1; then
    git describe --tags --abbrev=0 --match 'v[0-9]*' HEAD
  fi
}

check_format() {
  local base out
  base=$(format_base)
  if [ -z "$base" ]; then
    echo "format: no release tag yet and no MORVANE_FORMAT_BASE: nothing to compare with"
    return 0
  fi
  git rev-parse --verify -q "$base^{commit}" >/dev/null || { echo "check_format: no commit $base" >&2; return 1; }
  out=$(git clang-format --binary clang-format --extensions cpp,hpp,h --diff "$base" -- src tools testbed tests bench 2>&1)
  case "$out" in
    "" | *"no modified files to format"* | *"did not modify any files"*)
      echo "format: the C++ lines changed since $(git rev-parse --short "$base") are as .clang-format has them"
      return 0 ;;
  esac
  printf '%s\n' "$out"
  echo "format: the lines above differ from .clang-format; fix them with: git clang-format $base" >&2
  return 1
}
