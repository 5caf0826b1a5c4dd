// ca::Layer is what a view draws into and what is composited: geometry (bounds, position, anchor
// point, transform), looks (background, corner radius, border, shadow, opacity, contents image)
// and sublayers. Every view owns one and keeps its own geometry in it, so the layer tree mirrors
// the view tree; layers may also be used on their own (rings, dots, progress lines). Rendering a
// layer tree into a cg::Context gives the pixels of a screen for snapshots.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Animation.h"

namespace ca {

class Layer;
using LayerRef = std::shared_ptr<Layer>;

// A 3-D transform; layers here composite in the plane, so what is kept and drawn is its 2-D part
// (m11 m12 m21 m22 m41 m42), while z terms are carried for the callers that read them back.
struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;
  bool operator==(const Transform3D&) const = default;

  static Transform3D identity() { return {}; }
  static Transform3D makeScale(double sx, double sy, double sz);
  static Transform3D makeTranslation(double tx, double ty, double tz);
  // Rotation by angle about the axis (x, y, z); only rotations about z stay in the plane.
  static Transform3D makeRotation(double angle, double x, double y, double z);
  static Transform3D makeAffineTransform(const cg::AffineTransform& t);
  Transform3D concat(const Transform3D& other) const;  // this then other
  cg::AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }
  bool isIdentity() const { return *this == Transform3D{}; }
};

// What a layer asks its owner (a view) to do.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  // Draw the layer's content into ctx (already in the layer's bounds coordinates).
  virtual void drawLayerInContext(Layer& layer, const cg::ContextRef& ctx) {}
  virtual void layoutSublayersOfLayer(Layer& layer) {}
};

inline constexpr const char* kCAGravityResize = "resize";
inline constexpr const char* kCAGravityResizeAspect = "resizeAspect";
inline constexpr const char* kCAGravityResizeAspectFill = "resizeAspectFill";
inline constexpr const char* kCAGravityCenter = "center";
inline constexpr const char* kCAGravityTop = "top";
inline constexpr const char* kCAGravityBottom = "bottom";
inline constexpr const char* kCAGravityLeft = "left";
inline constexpr const char* kCAGravityRight = "right";

class Layer : public objc::Object {
 public:
  static LayerRef layer() { return std::make_shared<Layer>(); }
  Layer();
  ~Layer() override;

  // Geometry. The frame is derived: the bounds placed by the anchor point at the position,
  // through the transform.
  const cg::Rect& bounds() const { return bounds_; }
  void setBounds(const cg::Rect& bounds);
  const cg::Point& position() const { return position_; }
  void setPosition(const cg::Point& position);
  const cg::Point& anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(const cg::Point& anchorPoint);
  double zPosition() const { return zPosition_; }
  void setZPosition(double z) { zPosition_ = z; }
  const Transform3D& transform() const { return transform_; }
  void setTransform(const Transform3D& t) { transform_ = t; }
  cg::AffineTransform affineTransform() const { return transform_.affine(); }
  void setAffineTransform(const cg::AffineTransform& t) { transform_ = Transform3D::makeAffineTransform(t); }
  cg::Rect frame() const;
  void setFrame(const cg::Rect& frame);
  // Maps a point of this layer's bounds space into its superlayer's space, and back.
  cg::Point pointToSuperlayer(cg::Point p) const;
  cg::Point pointFromSuperlayer(cg::Point p) const;
  cg::AffineTransform transformToSuperlayer() const;

  // Looks.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  double opacity() const { return opacity_; }
  void setOpacity(double opacity) { opacity_ = opacity; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = w; }
  const std::optional<cg::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<cg::Color> c) { borderColor_ = c; }
  const std::optional<cg::Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<cg::Color> c) { backgroundColor_ = c; }
  const std::optional<cg::Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<cg::Color> c) { shadowColor_ = c; }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o) { shadowOpacity_ = o; }
  cg::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(cg::Size s) { shadowOffset_ = s; }
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r) { shadowRadius_ = r; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  bool allowsGroupOpacity() const { return allowsGroupOpacity_; }
  void setAllowsGroupOpacity(bool a) { allowsGroupOpacity_ = a; }
  bool shouldRasterize() const { return shouldRasterize_; }
  void setShouldRasterize(bool r) { shouldRasterize_ = r; }
  double rasterizationScale() const { return rasterizationScale_; }
  void setRasterizationScale(double s) { rasterizationScale_ = s; }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  // Bitmap contents drawn into the bounds by the gravity.
  const cg::ImageRef& contents() const { return contents_; }
  void setContents(cg::ImageRef image) { contents_ = std::move(image); }
  const std::string& contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(std::string g) { contentsGravity_ = std::move(g); }
  double contentsScale() const { return contentsScale_; }
  void setContentsScale(double s) { contentsScale_ = s; }
  // The part of the contents shown, in unit coordinates of the contents (sprite sheets).
  const cg::Rect& contentsRect() const { return contentsRect_; }
  void setContentsRect(const cg::Rect& rect) { contentsRect_ = rect; }
  const LayerRef& mask() const { return mask_; }
  void setMask(LayerRef mask) { mask_ = std::move(mask); }

  // The tree.
  LayerRef superlayer() const;
  const std::vector<LayerRef>& sublayers() const { return sublayers_; }
  void addSublayer(const LayerRef& layer);
  void insertSublayerAtIndex(const LayerRef& layer, std::size_t index);
  void insertSublayerBelow(const LayerRef& layer, const LayerRef& sibling);
  void insertSublayerAbove(const LayerRef& layer, const LayerRef& sibling);
  void replaceSublayer(const LayerRef& old, const LayerRef& replacement);
  void removeFromSuperlayer();

  // The owner that draws the content (a view); not retained.
  LayerDelegate* delegate() const { return delegate_; }
  void setDelegate(LayerDelegate* d) { delegate_ = d; }

  // Drawing. needsDisplay is a mark owners read; rendering always draws afresh.
  void setNeedsDisplay() { needsDisplay_ = true; }
  bool needsDisplay() const { return needsDisplay_; }
  void displayIfNeeded() { needsDisplay_ = false; }
  void setNeedsLayout() { needsLayout_ = true; }
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual void layoutSublayers();
  // The layer's own content, in bounds coordinates (the delegate's drawing, for a view's layer).
  virtual void drawInContext(const cg::ContextRef& ctx);
  // Renders this layer and its sublayers into ctx, in this layer's superlayer space as ctx's
  // current user space (top-left origin, points).
  void renderInContext(const cg::ContextRef& ctx);

  // Animations, by key. A new animation under a key replaces the old one (which stops, not
  // finished). Removal stops them not finished.
  void addAnimation(const AnimationRef& animation, const std::string& key);
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  AnimationRef animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;

  std::string className() const override { return "CALayer"; }
  std::string description() const override;

 protected:
  // Draws this layer's own part (background, contents, content, border) without sublayers.
  void renderSelf(const cg::ContextRef& ctx, bool clipChildren);
  // Renders the sublayers over this layer's content, in z order (replicators repeat them).
  virtual void renderSublayers(const cg::ContextRef& ctx, double alpha);
  static void renderChild(const LayerRef& child, const cg::ContextRef& ctx, double alpha);

 private:
  void render(const cg::ContextRef& ctx, double inheritedAlpha);
  void attach(const LayerRef& layer, std::size_t index);
  void stopAnimation(const std::string& key, bool finished);

  cg::Rect bounds_;
  cg::Point position_;
  cg::Point anchorPoint_{0.5, 0.5};
  double zPosition_ = 0;
  Transform3D transform_;
  bool hidden_ = false;
  double opacity_ = 1;
  bool masksToBounds_ = false;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  std::optional<cg::Color> borderColor_ = cg::Color::gray(0, 1);
  std::optional<cg::Color> backgroundColor_;
  std::optional<cg::Color> shadowColor_ = cg::Color::gray(0, 1);
  double shadowOpacity_ = 0;
  cg::Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  bool opaque_ = false;
  bool allowsGroupOpacity_ = true;
  bool shouldRasterize_ = false;
  double rasterizationScale_ = 1;
  std::string name_;
  cg::ImageRef contents_;
  std::string contentsGravity_ = kCAGravityResize;
  double contentsScale_ = 1;
  cg::Rect contentsRect_{0, 0, 1, 1};
  LayerRef mask_;
  Layer* superlayer_ = nullptr;
  std::vector<LayerRef> sublayers_;
  LayerDelegate* delegate_ = nullptr;
  bool needsDisplay_ = false;
  bool needsLayout_ = false;

  struct Running;
  std::vector<std::pair<std::string, std::shared_ptr<Running>>> animations_;
};

// The path of a rounded rectangle, used by layers and views for corners.
cg::Path roundedRectPath(const cg::Rect& rect, double radius);

}  // namespace ca
