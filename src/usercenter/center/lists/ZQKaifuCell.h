// A row of the server-open list: opening day, time and server name, from the nib "ZQKaifuCell".
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "usercenter/center/lists/ZQListModels.h"

class ZQKaifuCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQKaifuCell)
  static constexpr const char* kReuseIdentifier = "ZQKaifuCell";
  void setModel(const std::shared_ptr<ZQSuKaifuModel>& model);
  const std::shared_ptr<ZQSuKaifuModel>& model() const { return model_; }

  std::weak_ptr<ui::Label> dayL, timeL, serverL;

 private:
  std::shared_ptr<ZQSuKaifuModel> model_;
};
