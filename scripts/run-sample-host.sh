#!/bin/bash
# The main job: the sample host over a certificate store, on loopback ports
# 2525 (plain, with STARTTLS) and 4465 (implicit TLS). Installs what it
# needs, builds build/posix-release when needed, and makes the store in
# build/demo with certsetup when it has none: in the terminal for you to
# fill in, or, with no terminal, driven by scripted input with demo values.
# Ctrl+C stops it. HOST_NAME, BUILD, DEMO, PLAIN_PORT and IMPLICIT_PORT
# override the defaults below.
set -euo pipefail
cd "$(dirname "$0")/.."

HOST_NAME=${HOST_NAME:-mail.example.test}
BUILD=${BUILD:-build/posix-release}
DEMO=${DEMO:-build/demo}
PLAIN_PORT=${PLAIN_PORT:-2525}
IMPLICIT_PORT=${IMPLICIT_PORT:-4465}

bash scripts/install-deps.sh main
# A demo store made without a terminal gets a pass phrase of its own (the
# wizard keeps it only scrambled in SSL.INI); 24 characters, within the 30
# that the terminal's password fields take.
PASS_PHRASE=${PASS_PHRASE:-$(openssl rand -hex 12)}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSECLAYER_BUILD_TESTS=OFF >/dev/null
fi
# Everything the tree builds: whatever the install rules below take.
cmake --build "$BUILD"

# The module's store is beside the module file: the demo directory is a
# host's directory, laid out by the install rules (the module, its platform
# library, certsetup and the help file; the sample host, its libraries and
# string table), and holds the logs and the mailbox.
cmake --install "$BUILD" --prefix "$DEMO" >/dev/null
cmake --install "$BUILD" --prefix "$DEMO" --component sample_host >/dev/null
HOST=$BUILD/bin/sample_host
CONFIGURE="$HOST configure --dir $DEMO"

# A key and a certificate, as the module counts them.
store_complete() {
    [ -f "$DEMO/SSL/SERVER.KEY" ] && { [ -f "$DEMO/SSL/SERVER.CRT" ] || [ -f "$DEMO/SSL/SERVER.CA" ]; }
}

if ! store_complete; then
    if [ -t 0 ] && [ -t 1 ]; then
        # The wizard takes the whole screen: this is read before it opens.
        cat <<TEXT
No certificate store yet: certsetup opens the module's wizard to make one.
OK goes to the certificate page; fill it in (Tab moves between fields) and
choose Generate Server Certificate (Enter). Escape cancels; the host then
starts without TLS.
TEXT
        read -r -p "Press Enter to open the wizard (Ctrl+C stops here). " _
        "$DEMO/certsetup"
        if ! store_complete; then
            cat <<TEXT
The wizard was closed without a certificate: the host starts without TLS.
To make one while it runs, open the wizard again with
    $CONFIGURE
(the running host then starts TLS), or stop the host and run this again.
TEXT
        fi
    else
        echo "run-sample-host.sh: no terminal: certsetup makes the store with demo values" \
            "(host name $HOST_NAME)" >&2
        # The wizard's own pages, driven by the dialog manager's scripted
        # input with demo values.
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
        if store_complete; then
            echo "certsetup made the store with demo values (its pages: certsetup.transcript)."
        else
            echo "certsetup made no store (its pages: $DEMO/certsetup.transcript): the host" \
                "starts without TLS." >&2
        fi
    fi
fi

echo "Sample host in $DEMO (log host.log, debug log debug.log, mail"
echo "mailbox.mbox there)."
if store_complete; then
    echo "Reach it with:"
    echo "    openssl s_client -starttls smtp -crlf -nocommands -connect 127.0.0.1:$PLAIN_PORT"
    if [ -f "$DEMO/SSL/SERVER.CA" ]; then
        # An authority's certificate: the client verifies it with that
        # authority's root, which the store does not hold.
        echo "    openssl s_client -crlf -nocommands -connect 127.0.0.1:$IMPLICIT_PORT"
    else
        echo "    openssl s_client -crlf -nocommands -verify_return_error \\"
        echo "        -CAfile $DEMO/SSL/SERVER.CRT -connect 127.0.0.1:$IMPLICIT_PORT"
    fi
    echo "    swaks --to x@example.test --server 127.0.0.1:$PLAIN_PORT --tls"
    echo "A new certificate: the wizard, then a reload (or kill -HUP the host):"
    echo "    $CONFIGURE"
    echo "    $HOST reload --dir $DEMO"
else
    echo "No key and certificate: plain SMTP only. Reach it with:"
    echo "    swaks --to x@example.test --server 127.0.0.1:$PLAIN_PORT"
    echo "TLS once the wizard has made a key and a certificate:"
    echo "    $CONFIGURE"
fi
echo "Stop it with Ctrl+C."
exec "$HOST" --dir "$DEMO" --plain-port "$PLAIN_PORT" --implicit-port "$IMPLICIT_PORT" --debug
