/*
 * Keeps one process-wide slots value, built on first use.
 */
#include "usercenter/pay/screens/ZQPayOrderSlots.h"

ZQPayOrderSlots& ZQPayOrderSlots::shared() {
  static ZQPayOrderSlots slots;
  return slots;
}
