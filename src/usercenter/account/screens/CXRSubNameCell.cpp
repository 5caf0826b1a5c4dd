/*
 * Shows a sub-account's nickname in the cell's label each time a model is set.
 */
#include "usercenter/account/screens/CXRSubNameCell.h"

#include "platform/ui/RuntimeSupport.h"
#include "usercenter/account/session/ValueText.h"

void CXRSubNameCell::awakeFromNib() { ui::TableViewCell::awakeFromNib(); }

void CXRSubNameCell::setModel(const std::shared_ptr<CXRSubNameModel>& model) {
  // The model is stored even when the label outlet is missing; a null model shows the empty
  // value's text.
  model_ = model;
  auto label = nickNameL();
  if (!label) return;
  const ns::Value nickname = model ? model->nickname() : ns::Value();
  label->setText(ValueText::textOfValue(nickname));
}

OBJC_REGISTER(CXRSubNameCell, UITableViewCell) {
  ui::detail::accessor(cls, "nickNameL", &CXRSubNameCell::nickNameL, &CXRSubNameCell::setNickNameL);
}
