# Sourced by the scripts: puts the project's own Node.js first on PATH when
# install-deps.sh had to fetch one (Debian 12's Node.js is too old for the
# interface's build tools).
_vernaco_root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -x "$_vernaco_root/.tools/node/bin/node" ]; then
  PATH="$_vernaco_root/.tools/node/bin:$PATH"
  export PATH
fi
unset _vernaco_root
