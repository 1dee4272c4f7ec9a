# Certificates for a MariaDB server with TLS and its clients, made with openssl for one test run.
# Sourced by scripts/test.

# tls_make_certificates DIR: writes into DIR a certificate authority (ca.pem), the server's
# certificate and key for localhost and 127.0.0.1 (server.pem, server.key), one for another name
# (other-name.pem, other-name.key), a client's (client.pem, client.key), all signed by ca.pem,
# and a second authority that signed none of them (other-ca.pem). Elliptic-curve keys: they are
# made in milliseconds where RSA keys take a while.
tls_make_certificates() {
  local dir=$1 key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  mkdir -p "$dir"
  (
    cd "$dir"
    openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Vardelo test CA" \
      -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign
    openssl req -x509 "${key[@]}" -keyout other-ca.key -out other-ca.pem -days 2 -subj "/CN=Vardelo other CA" \
      -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign
    # name CN SUBJECT_ALT_NAMES USAGE
    signed() {
      openssl req -new "${key[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$2"
      printf 'basicConstraints=CA:false\nextendedKeyUsage=%s\n%s\n' "$4" "${3:+subjectAltName=$3}" >"$1.ext"
      openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
        -out "$1.pem"
      rm -f "$1.csr" "$1.ext"
    }
    signed server localhost "DNS:localhost,IP:127.0.0.1" serverAuth
    signed other-name db.elsewhere.test "DNS:db.elsewhere.test" serverAuth
    signed client vardelo-client "" clientAuth
  ) >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log" >&2; return 1; }
}
