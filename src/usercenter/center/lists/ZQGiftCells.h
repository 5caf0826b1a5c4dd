// The rows of the gift-pack list: ZQGetGiftCell offers a pack not claimed yet (its share still
// available and a claim button), ZQCopyGiftCell shows a claimed pack's code with a copy button.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "usercenter/center/lists/ZQListModels.h"

class ZQGetGiftCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQGetGiftCell)
  static constexpr const char* kReuseIdentifier = "ZQGetGiftCell";
  // A full pack draws a bar of this width.
  static constexpr double kBarWidth = 150;
  void setModel(const std::shared_ptr<ZQSuGiftModel>& model);
  const std::shared_ptr<ZQSuGiftModel>& model() const { return model_; }
  void setGetCodeBlock(std::function<void(const ui::ButtonRef&)> block) { getCodeBlock_ = std::move(block); }
  void btnClick(const ui::ButtonRef& sender);

  std::weak_ptr<ui::Label> typeL, contentL, countL, residueL;
  std::weak_ptr<ui::View> lineView;
  std::weak_ptr<ui::Button> getBtn;

 private:
  std::shared_ptr<ZQSuGiftModel> model_;
  std::function<void(const ui::ButtonRef&)> getCodeBlock_;
};

class ZQCopyGiftCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQCopyGiftCell)
  static constexpr const char* kReuseIdentifier = "ZQCopyGiftCell";
  void setModel(const std::shared_ptr<ZQSuGiftModel>& model);
  const std::shared_ptr<ZQSuGiftModel>& model() const { return model_; }
  void setCopyBlock(std::function<void(const std::string&)> block) { copyBlock_ = std::move(block); }
  void copyBtnClick(const ui::ButtonRef& sender);

  std::weak_ptr<ui::Label> typeL, codeL, contentL;

 private:
  std::shared_ptr<ZQSuGiftModel> model_;
  std::function<void(const std::string&)> copyBlock_;
};
