// A second process on the same device keychain, for the tests that check persistence and
// cross-process behaviour.
//   keychain_probe <device dir> <access group> get <service> <account>
//   keychain_probe <device dir> <access group> add <service> <account> <hex data>
// Prints "status=<n>" and, for a found item, " data=<hex>".
#include <cstdio>
#include <string>

#include "platform/security/Hex.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string command = argv[3];
  sec::Keychain::setDirectory(argv[1]);
  sec::Keychain::setAccessGroups({argv[2]});
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                       {sec::kSecAttrService, argv[4]},
                       {sec::kSecAttrAccount, argv[5]}};
  if (command == "get") {
    query.setObject(true, sec::kSecReturnData);
    ns::Value result;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    std::printf("status=%d", static_cast<int>(status));
    if (const ns::Bytes* data = result.bytes()) std::printf(" data=%s", cc::hexString(*data).c_str());
    std::printf("\n");
    return 0;
  }
  if (command == "add" && argc >= 7) {
    auto data = cc::bytesFromHex(argv[6]);
    if (!data) return 2;
    query.setObject(ns::Value::data(*data), sec::kSecValueData);
    std::printf("status=%d\n", static_cast<int>(sec::SecItemAdd(query, nullptr)));
    return 0;
  }
  return 2;
}
