#!/bin/bash
# The main job: the sample host over a certificate store, on loopback ports
# 2525 (plain, with STARTTLS) and 4465 (implicit TLS). Installs what it
# needs, builds build/posix-release when needed, and makes the store with
# the openssl command in build/demo when it has none. Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

HOST_NAME=${HOST_NAME:-mail.example.test}
BUILD=${BUILD:-build/posix-release}
DEMO=${DEMO:-build/demo}

bash scripts/install-deps.sh main
# A new store gets a pass phrase of its own: kept only scrambled in SSL.INI,
# as the wizard keeps it.
PASS_PHRASE=${PASS_PHRASE:-$(openssl rand -hex 16)}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSECLAYER_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target sample_host seclayer

mkdir -p "$DEMO/SSL"
# The module's store is beside the module file: the demo directory holds a
# copy of the module, the host's string table, logs and mailbox.
cp -u "$BUILD/bin/libseclayer.so" "$BUILD/bin/strings.txt" "$DEMO/"
if [ ! -f "$DEMO/SSL/SERVER.KEY" ] || [ ! -f "$DEMO/SSL/SERVER.CRT" ]; then
    openssl genrsa -traditional -des3 -passout "pass:$PASS_PHRASE" \
        -out "$DEMO/SSL/SERVER.KEY" 2048 2>/dev/null
    openssl req -new -x509 -key "$DEMO/SSL/SERVER.KEY" -passin "pass:$PASS_PHRASE" \
        -days 3650 -subj "/CN=$HOST_NAME" -out "$DEMO/SSL/SERVER.CRT"
    chmod 600 "$DEMO/SSL/SERVER.KEY"
    # ProfileData: the pass phrase scrambled under the host name, by the
    # scrambling the store tests take their vectors from.
    PROFILE_DATA=$(python3 - "$HOST_NAME" "$PASS_PHRASE" <<'PY'
import sys
sys.path.insert(0, "tests/store")
from scramble_vectors import scramble
print(scramble(sys.argv[1].encode("latin-1"), sys.argv[2].encode("latin-1")).decode("ascii"))
PY
)
    umask 077
    printf '[SSL]\r\nHostName=%s\r\nProfileData=%s\r\n' "$HOST_NAME" "$PROFILE_DATA" \
        >"$DEMO/SSL/SSL.INI"
fi

cat <<TEXT
Sample host in $DEMO (log host.log, debug log debug.log, mail in mailbox.mbox).
Reach it with:
    openssl s_client -starttls smtp -crlf -nocommands -connect 127.0.0.1:2525
    openssl s_client -crlf -nocommands -connect 127.0.0.1:4465
    swaks --to x@example.test --server 127.0.0.1:2525 --tls
Stop it with Ctrl+C.
TEXT
exec "$BUILD/bin/sample_host" --dir "$DEMO" --plain-port 2525 --implicit-port 4465 --debug
