// One-member geometry helpers of the refresh controls: read or change one member of a view's
// frame, or of a scroll view's inset, offset or content size (each setter reads the whole value,
// changes the member and writes it back; offsets are set without animation).
#pragma once

#include "platform/ui/ScrollView.h"

class UIViewZQExtension {
 public:
  static double ZQ_x(const ui::View& v) { return v.frame().origin.x; }
  static void setZQ_x(ui::View& v, double x);
  static double ZQ_y(const ui::View& v) { return v.frame().origin.y; }
  static void setZQ_y(ui::View& v, double y);
  static double ZQ_w(const ui::View& v) { return v.frame().size.width; }
  static void setZQ_w(ui::View& v, double w);
  static double ZQ_h(const ui::View& v) { return v.frame().size.height; }
  static void setZQ_h(ui::View& v, double h);
  static cg::Size ZQ_size(const ui::View& v) { return v.frame().size; }
  static void setZQ_size(ui::View& v, cg::Size size);
  static cg::Point ZQ_origin(const ui::View& v) { return v.frame().origin; }
  static void setZQ_origin(ui::View& v, cg::Point origin);
};

class UIScrollViewZQExtension {
 public:
  static double ZQ_insetT(const ui::ScrollView& s) { return s.contentInset().top; }
  static void setZQ_insetT(ui::ScrollView& s, double v);
  static double ZQ_insetL(const ui::ScrollView& s) { return s.contentInset().left; }
  static void setZQ_insetL(ui::ScrollView& s, double v);
  static double ZQ_insetB(const ui::ScrollView& s) { return s.contentInset().bottom; }
  static void setZQ_insetB(ui::ScrollView& s, double v);
  static double ZQ_insetR(const ui::ScrollView& s) { return s.contentInset().right; }
  static void setZQ_insetR(ui::ScrollView& s, double v);
  static double ZQ_offsetX(const ui::ScrollView& s) { return s.contentOffset().x; }
  static void setZQ_offsetX(ui::ScrollView& s, double v);
  static double ZQ_offsetY(const ui::ScrollView& s) { return s.contentOffset().y; }
  static void setZQ_offsetY(ui::ScrollView& s, double v);
  static double ZQ_contentW(const ui::ScrollView& s) { return s.contentSize().width; }
  static void setZQ_contentW(ui::ScrollView& s, double v);
  static double ZQ_contentH(const ui::ScrollView& s) { return s.contentSize().height; }
  static void setZQ_contentH(ui::ScrollView& s, double v);
};
