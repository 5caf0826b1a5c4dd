/*
 * Implements the one-member geometry setters: each copies the whole frame, inset, offset or
 * content size, changes one member and writes the whole value back through the view's own setter.
 * The other members keep the values they had when read, so two successive calls make two separate
 * writes.
 */
#include "ui/refresh/ZQRefreshExtensions.h"

// Only the origin's x changes; y and the size keep their values.
void UIViewZQExtension::setZQ_x(ui::View& v, double x) {
  cg::Rect f = v.frame();
  f.origin.x = x;
  v.setFrame(f);
}

void UIViewZQExtension::setZQ_y(ui::View& v, double y) {
  cg::Rect f = v.frame();
  f.origin.y = y;
  v.setFrame(f);
}

void UIViewZQExtension::setZQ_w(ui::View& v, double w) {
  cg::Rect f = v.frame();
  f.size.width = w;
  v.setFrame(f);
}

void UIViewZQExtension::setZQ_h(ui::View& v, double h) {
  cg::Rect f = v.frame();
  f.size.height = h;
  v.setFrame(f);
}

// The whole size is replaced; the origin stays.
void UIViewZQExtension::setZQ_size(ui::View& v, cg::Size size) {
  cg::Rect f = v.frame();
  f.size = size;
  v.setFrame(f);
}

void UIViewZQExtension::setZQ_origin(ui::View& v, cg::Point origin) {
  cg::Rect f = v.frame();
  f.origin = origin;
  v.setFrame(f);
}

// Only the top inset changes; left, bottom and right are written back unchanged.
void UIScrollViewZQExtension::setZQ_insetT(ui::ScrollView& s, double v) {
  ui::EdgeInsets i = s.contentInset();
  i.top = v;
  s.setContentInset(i);
}

void UIScrollViewZQExtension::setZQ_insetL(ui::ScrollView& s, double v) {
  ui::EdgeInsets i = s.contentInset();
  i.left = v;
  s.setContentInset(i);
}

void UIScrollViewZQExtension::setZQ_insetB(ui::ScrollView& s, double v) {
  ui::EdgeInsets i = s.contentInset();
  i.bottom = v;
  s.setContentInset(i);
}

void UIScrollViewZQExtension::setZQ_insetR(ui::ScrollView& s, double v) {
  ui::EdgeInsets i = s.contentInset();
  i.right = v;
  s.setContentInset(i);
}

void UIScrollViewZQExtension::setZQ_offsetX(ui::ScrollView& s, double v) {
  cg::Point o = s.contentOffset();
  o.x = v;
  s.setContentOffset(o);
}

// Uses the one-argument setContentOffset; x is written back as read.
void UIScrollViewZQExtension::setZQ_offsetY(ui::ScrollView& s, double v) {
  cg::Point o = s.contentOffset();
  o.y = v;
  s.setContentOffset(o);
}

void UIScrollViewZQExtension::setZQ_contentW(ui::ScrollView& s, double v) {
  cg::Size c = s.contentSize();
  c.width = v;
  s.setContentSize(c);
}

// Only the height changes; the content width is written back as read.
void UIScrollViewZQExtension::setZQ_contentH(ui::ScrollView& s, double v) {
  cg::Size c = s.contentSize();
  c.height = v;
  s.setContentSize(c);
}
