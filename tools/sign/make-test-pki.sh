#!/usr/bin/env bash
# make-test-pki.sh DIR: writes a throw-away code-signing PKI for demos and manual tests:
#   DIR/root.pem     self-signed root CA certificate (trust it with SSL_CERT_FILE=DIR/root.pem)
#   DIR/root.key     its private key
#   DIR/signer.pem   code-signing certificate issued by the root (extendedKeyUsage codeSigning,
#                    keyUsage digitalSignature), subject O = $VELKORA_SIGNER_O,
#                    CN = $VELKORA_SIGNER_CN (defaults: the build's defaults, "Velkora Software"
#                    and "Velkora Installer Signing"; the installer starts only that signer's files)
#   DIR/signer.key   its private key (unencrypted)
# Then: velkora-sign --key DIR/signer.key --cert DIR/signer.pem FILE
#       SSL_CERT_FILE=DIR/root.pem velkora-sign --verify FILE
# Never use these keys for anything real.
set -euo pipefail
usage() { sed -n '2,13s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
if [ $# -ne 1 ]; then usage >&2; exit 2; fi
dir=$1
signer_cn=${VELKORA_SIGNER_CN:-Velkora Installer Signing}
signer_o=${VELKORA_SIGNER_O:-Velkora Software}
case "$signer_cn$signer_o" in
  */* | *\\* | *=* | *+*) echo "make-test-pki: the signer names may not hold / \\ = +" >&2; exit 2 ;;
esac
mkdir -p "$dir"
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl ecparam -name prime256v1 -genkey -noout -out "$dir/root.key" 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$work/signer.ec" 2>/dev/null
# PKCS#8, the form every OpenSSL reader accepts.
openssl pkcs8 -topk8 -nocrypt -in "$work/signer.ec" -out "$dir/signer.key"

cat >"$work/root.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
O = Velkora Demo
CN = Velkora Demo Root CA
[ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
CNF
openssl req -new -x509 -sha256 -days 365 -key "$dir/root.key" -config "$work/root.cnf" \
  -out "$dir/root.pem"

cat >"$work/signer.cnf" <<'CNF'
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
CNF
openssl req -new -sha256 -utf8 -key "$dir/signer.key" -subj "/O=$signer_o/CN=$signer_cn" \
  -out "$work/signer.csr"
openssl x509 -req -sha256 -days 90 -in "$work/signer.csr" -CA "$dir/root.pem" \
  -CAkey "$dir/root.key" -CAcreateserial -CAserial "$work/root.srl" -extfile "$work/signer.cnf" \
  -out "$dir/signer.pem" 2>/dev/null
chmod 644 "$dir/root.pem" "$dir/signer.pem"
echo "wrote $dir/root.pem $dir/root.key $dir/signer.pem $dir/signer.key"
