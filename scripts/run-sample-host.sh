#!/bin/bash
# The main job: the sample host over a certificate store, on loopback ports
# 2525 (plain, with STARTTLS) and 4465 (implicit TLS). Installs what it
# needs, builds build/posix-release when needed, and makes the store in
# build/demo with certsetup when it has none: in the terminal for you to
# fill in, or, with no terminal, driven by scripted input with demo values.
# Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

HOST_NAME=${HOST_NAME:-mail.example.test}
BUILD=${BUILD:-build/posix-release}
DEMO=${DEMO:-build/demo}

bash scripts/install-deps.sh main
# A demo store made without a terminal gets a pass phrase of its own (the
# wizard keeps it only scrambled in SSL.INI); 24 characters, within the 30
# that the terminal's password fields take.
PASS_PHRASE=${PASS_PHRASE:-$(openssl rand -hex 12)}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSECLAYER_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target sample_host seclayer certsetup

mkdir -p "$DEMO"
# The module's store is beside the module file: the demo directory holds a
# copy of the module, the host's libraries and string table, certsetup, the
# help file, logs and mailbox.
cp -u "$BUILD/bin/libseclayer.so" "$BUILD/bin/libhostbase.so" "$BUILD/bin/libhostctl.so" \
    "$BUILD/bin/certsetup" "$BUILD/bin/SSL.HLP" "$BUILD/bin/strings.txt" "$DEMO/"
if [ ! -f "$DEMO/SSL/SERVER.KEY" ] || { [ ! -f "$DEMO/SSL/SERVER.CRT" ] && [ ! -f "$DEMO/SSL/SERVER.CA" ]; }; then
    if [ -t 0 ] && [ -t 1 ]; then
        echo "No certificate store yet: certsetup opens the module's wizard. Fill in the page and"
        echo "choose Generate Server Certificate (Tab moves between fields, Enter generates)."
        "$DEMO/certsetup"
    else
        # No terminal: the wizard's own pages, driven by the dialog manager's
        # scripted input with demo values.
        SCRIPT=$(mktemp)
        trap 'rm -f "$SCRIPT"' EXIT
        cat >"$SCRIPT" <<SCRIPT
expect dialog SSL_ACTIVATE
click 1
expect dialog SSL_GEN_CERT
type $HOST_NAME
key Tab
type postmaster@$HOST_NAME
key Tab
type Example Mail Demo
key Tab
type Postmaster
key Tab
type London
key Tab
type England
key Tab
type GB
key Tab
type $PASS_PHRASE
key Tab
type $PASS_PHRASE
click 1
expect dialog SSL_CERT_DONE
dump certificate generated
click 1
SCRIPT
        WINPLAT_DIALOG_SCRIPT=$SCRIPT WINPLAT_DIALOG_TRANSCRIPT="$DEMO/certsetup.transcript" \
            "$DEMO/certsetup"
        echo "certsetup made the store with demo values (its pages: $DEMO/certsetup.transcript)."
    fi
fi

cat <<TEXT
Sample host in $DEMO (log host.log, debug log debug.log, mail in mailbox.mbox).
Reach it with:
    openssl s_client -starttls smtp -crlf -nocommands -connect 127.0.0.1:2525
    openssl s_client -crlf -nocommands -verify_return_error -CAfile $DEMO/SSL/SERVER.CRT \
        -connect 127.0.0.1:4465
    swaks --to x@example.test --server 127.0.0.1:2525 --tls
A new certificate: $BUILD/bin/sample_host configure --dir $DEMO (the wizard), then
$BUILD/bin/sample_host reload --dir $DEMO (or kill -HUP the host).
Stop it with Ctrl+C.
TEXT
exec "$BUILD/bin/sample_host" --dir "$DEMO" --plain-port 2525 --implicit-port 4465 --debug
