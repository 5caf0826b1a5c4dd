// The TLS library would free its tables from an exit handler of its own while threads of ours may
// still be inside it (the URL-loading thread mid-handshake, a page's thread, a worker hashing a
// file): such a thread then crashes the exiting process. The tables are kept to the end instead
// and go with the process. Only the TLS library's first initialisation can ask for that, hence this
// runs as this library loads: every library of ours loads after it, and so do the others that load
// with them here (the loopback servers' HTTP library starts the TLS library as it loads).
#include <openssl/crypto.h>

namespace {

[[maybe_unused]] const bool kTLSTablesKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace
