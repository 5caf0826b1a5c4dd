// CXRSubNameCell is one row of the sub-account picker: the sub-account's nickname. Its layout is
// the nib "CXRSubNameCell" in the SDK bundle, registered for the reuse identifier of the same
// name.
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "usercenter/account/net/CXRSubNameModel.h"

class CXRSubNameCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(CXRSubNameCell)
  static constexpr const char* kReuseIdentifier = "CXRSubNameCell";

  CXRSubNameCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}

  void awakeFromNib() override;
  // The label shows the model's nickname (empty for none).
  void setModel(const std::shared_ptr<CXRSubNameModel>& model);
  std::shared_ptr<CXRSubNameModel> model() const { return model_; }

  // Outlet.
  ui::LabelRef nickNameL() const { return nickNameL_.lock(); }
  void setNickNameL(const ui::LabelRef& label) { nickNameL_ = label; }

 private:
  std::shared_ptr<CXRSubNameModel> model_;
  std::weak_ptr<ui::Label> nickNameL_;
};
