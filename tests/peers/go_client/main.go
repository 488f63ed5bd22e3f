// Command goclient runs one SMTP session over implicit TLS or STARTTLS with
// Go's crypto/tls, trusting only the certificates of the file it is given,
// and says QUIT. It prints "ok VERSION CIPHER" and exits with 0 when the
// server's certificate verified for the server name and QUIT was answered;
// otherwise it prints "error: " and the reason, and exits with 1.
//
// usage: goclient implicit|starttls HOST:PORT SERVER_NAME CA_FILE
package main

import (
	"crypto/tls"
	"crypto/x509"
	"errors"
	"fmt"
	"net"
	"net/smtp"
	"os"
	"time"
)

const limit = 60 * time.Second

var versionNames = map[uint16]string{
	tls.VersionTLS10: "TLSv1",
	tls.VersionTLS11: "TLSv1.1",
	tls.VersionTLS12: "TLSv1.2",
	tls.VersionTLS13: "TLSv1.3",
}

func main() {
	if len(os.Args) != 5 || (os.Args[1] != "implicit" && os.Args[1] != "starttls") {
		fmt.Fprintln(os.Stderr, "usage: goclient implicit|starttls HOST:PORT SERVER_NAME CA_FILE")
		os.Exit(2)
	}
	state, err := session(os.Args[1] == "implicit", os.Args[2], os.Args[3], os.Args[4])
	if err != nil {
		fmt.Println("error:", err)
		os.Exit(1)
	}
	fmt.Println("ok", versionNames[state.Version], tls.CipherSuiteName(state.CipherSuite))
}

func session(implicit bool, address, serverName, caFile string) (tls.ConnectionState, error) {
	var state tls.ConnectionState
	anchors, err := os.ReadFile(caFile)
	if err != nil {
		return state, err
	}
	roots := x509.NewCertPool()
	if !roots.AppendCertsFromPEM(anchors) {
		return state, errors.New("no certificate in " + caFile)
	}
	config := &tls.Config{RootCAs: roots, ServerName: serverName}

	raw, err := net.DialTimeout("tcp", address, limit)
	if err != nil {
		return state, err
	}
	defer raw.Close()
	raw.SetDeadline(time.Now().Add(limit))

	var client *smtp.Client
	if implicit {
		conn := tls.Client(raw, config)
		if err := conn.Handshake(); err != nil {
			return state, err
		}
		client, err = smtp.NewClient(conn, serverName)
	} else {
		client, err = smtp.NewClient(raw, serverName)
		if err == nil {
			err = client.StartTLS(config)
		}
	}
	if err != nil {
		return state, err
	}
	state, _ = client.TLSConnectionState()
	return state, client.Quit()
}
