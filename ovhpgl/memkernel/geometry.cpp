// Points, transforms, tolerance and point-list joining of the in-memory kernel.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "ovhpgl/kernel/kernel.h"

namespace ovk {
namespace {
// Process-wide distance tolerance in drawing units, 1e-6 until setResabs changes it. It is atomic
// so a reader on one thread and a setter on another do not race.
std::atomic<double> g_resabs{1e-6};
}  // namespace

double Vec::angle2D() const { return std::atan2(y, x); }

// Points are row vectors (see the Pt operator below), so A * B applies A first and B second: p *
// (A * B) equals (p * A) * B. The translation row of the left side goes through the right side's
// linear part and then gets its translation added.
Tran Tran::operator*(const Tran& t) const {
  Tran r;
  r.a = a * t.a + b * t.c;
  r.b = a * t.b + b * t.d;
  r.c = c * t.a + d * t.c;
  r.d = c * t.b + d * t.d;
  r.tx = tx * t.a + ty * t.c + t.tx;
  r.ty = tx * t.b + ty * t.d + t.ty;
  return r;
}

// The argument is applied after the current transform, as the parameter name says.
Tran& Tran::operator*=(const Tran& then) { return *this = *this * then; }

// The comparison is exact, so a rotation by 2π that leaves rounding error does not count as
// identity.
bool Tran::isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }

// Only x and y are transformed; z passes through unchanged.
Pt operator*(const Pt& p, const Tran& t) {
  return {p.x * t.a + p.y * t.c + t.tx, p.x * t.b + p.y * t.d + t.ty, p.z};
}

Tran translateTransf(const Vec& v) {
  Tran t;
  t.tx = v.x;
  t.ty = v.y;
  return t;
}

Tran scaleTransf(double sx, double sy) {
  Tran t;
  t.a = sx;
  t.d = sy;
  return t;
}

// In the row-vector convention this turns counterclockwise by angle radians. For angle π/2, (1,0)
// goes to (0,1).
Tran rotateTransf(double angle) {
  Tran t;
  t.a = std::cos(angle);
  t.b = std::sin(angle);
  t.c = -t.b;
  t.d = t.a;
  return t;
}

double resabs() { return g_resabs.load(); }
void setResabs(double tolerance) { g_resabs.store(tolerance); }

// The distance is planar and ignores z. The tolerance is inclusive.
bool samePoint(const Pt& a, const Pt& b) {
  return std::hypot(a.x - b.x, a.y - b.y) <= resabs();
}

// Four end pairings are tried in a fixed order, and the shared point is stored once. With into
// (0,0)-(1,0) and other (1,0)-(2,0), the first case gives (0,0),(1,0),(2,0). The last two cases
// add other reversed. If either list is empty or no ends meet, into is left unchanged.
bool mergeList(PtList& into, const PtList& other) {
  if (into.empty() || other.empty()) return false;
  if (samePoint(into.back(), other.front())) {
    into.insert(into.end(), other.begin() + 1, other.end());
  } else if (samePoint(into.front(), other.back())) {
    into.insert(into.begin(), other.begin(), other.end() - 1);
  } else if (samePoint(into.back(), other.back())) {
    into.insert(into.end(), other.rbegin() + 1, other.rend());
  } else if (samePoint(into.front(), other.front())) {
    into.insert(into.begin(), other.rbegin(), other.rend() - 1);
  } else {
    return false;
  }
  return true;
}

// The first point sets the box and marks it valid. After that, top holds the largest y and bottom
// the smallest.
void Rect::add(const Pt& p) {
  if (!valid) {
    left = right = p.x;
    top = bottom = p.y;
    valid = true;
    return;
  }
  left = std::min(left, p.x);
  right = std::max(right, p.x);
  bottom = std::min(bottom, p.y);
  top = std::max(top, p.y);
}

// Adding two opposite corners is enough to cover the whole box.
void Rect::add(const Rect& r) {
  if (!r.valid) return;
  add(Pt{r.left, r.top, 0});
  add(Pt{r.right, r.bottom, 0});
}

}  // namespace ovk
