// mk::AnnotationView: the view a map shows at one annotation, here as far as its image goes (the
// image it shows, sized to it, and a highlighted flag). No map is drawn around it.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/View.h"

namespace mk {

class AnnotationView;
using AnnotationViewRef = std::shared_ptr<AnnotationView>;

class AnnotationView : public ui::View {
 public:
  OBJC_CLASS(AnnotationView)
  AnnotationView() : AnnotationView(cg::Rect()) {}
  explicit AnnotationView(const cg::Rect& frame);

  ui::ImageRef image() const { return image_; }
  // The view takes the image's size.
  void setImage(const ui::ImageRef& image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }

  void drawRect(const cg::Rect& rect) override;

 private:
  ui::ImageRef image_;
  bool highlighted_ = false;
  bool selected_ = false;
  std::string reuseIdentifier_;
};

}  // namespace mk
