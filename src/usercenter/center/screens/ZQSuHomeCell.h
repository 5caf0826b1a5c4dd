// The news cells: ZQSuHomeCell is a row of the home tab's short list (tag and title),
// ZQSuHomeMsgCell a row of the message list (tag, optional picture, title, time). Both are
// loaded from nibs of the same name and filled by setting their model.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "usercenter/center/screens/ZQSuHomeMsgModel.h"

class ZQSuHomeCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQSuHomeCell)
  static constexpr const char* kReuseIdentifier = "ZQSuHomeCell";
  void setModel(const std::shared_ptr<ZQSuHomeMsgModel>& model);
  const std::shared_ptr<ZQSuHomeMsgModel>& model() const { return model_; }
  // The tag's colours: red for "活动", blue for every other tag.
  static ui::ColorRef tagColor(const ns::Value& tag);
  static void fillTag(ui::Label& label, const ns::Value& tag);

  std::weak_ptr<ui::Label> tagL;
  std::weak_ptr<ui::Label> contentL;

 private:
  std::shared_ptr<ZQSuHomeMsgModel> model_;
};

class ZQSuHomeMsgCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQSuHomeMsgCell)
  static constexpr double kImageWidth = 70;
  void setModel(const std::shared_ptr<ZQSuHomeMsgModel>& model);
  const std::shared_ptr<ZQSuHomeMsgModel>& model() const { return model_; }

  std::weak_ptr<ui::Label> tagL;
  std::weak_ptr<ui::ImageView> iconView;
  std::weak_ptr<ui::LayoutConstraint> imageW;
  std::weak_ptr<ui::Label> contentL;
  std::weak_ptr<ui::Label> timeL;

 private:
  std::shared_ptr<ZQSuHomeMsgModel> model_;
};
