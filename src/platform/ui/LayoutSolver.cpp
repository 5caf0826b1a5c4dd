/*
 * Keeps an incremental simplex tableau. Each constraint becomes a row (a constant plus
 * coefficients over symbols), is solved for one symbol and substituted into the other rows and the
 * objective, and then the objective is pivoted back to its optimum. Slack, error and dummy symbols
 * carry inequalities, soft constraints and required equalities. Priorities become weight vectors
 * compared level by level. A row with no usable subject goes through an artificial-objective
 * phase, on a tableau copied first so it can be restored if that phase fails.
 */
#include "platform/ui/LayoutSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui::layout {

// Appends the scaled terms without merging repeats of a variable; createRow sums them later,
// because insert adds into an existing cell.
Expression& Expression::add(const Expression& e, double factor) {
  for (auto& [v, c] : e.terms) terms.push_back({v, c * factor});
  constant += e.constant * factor;
  return *this;
}

namespace {

constexpr double kEpsilon = 1e-8;
bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

enum class Kind { External, Slack, Error, Dummy };

// Compared by id alone. Ids come from Impl::make starting at 1, so id 0 means no symbol, and maps
// keyed by Symbol iterate in creation order.
struct Symbol {
  std::uint64_t id = 0;
  Kind kind = Kind::External;
  bool valid() const { return id != 0; }
  bool operator<(const Symbol& o) const { return id < o.id; }
  bool operator==(const Symbol& o) const { return id == o.id; }
};

// A row: constant + sum(coefficient x symbol) with coefficients of type C (numbers for the
// tableau, weight vectors for the objective).
template <class C>
struct Row {
  C constant{};
  std::map<Symbol, C> cells;
};

using Weight = std::vector<double>;  // one component per priority level, highest first

bool isZero(double v) { return nearZero(v); }
bool isZero(const Weight& w) {
  return std::all_of(w.begin(), w.end(), [](double v) { return nearZero(v); });
}
// Lexicographic sign: the first component that is not zero decides.
bool isNegative(const Weight& w) {
  for (double v : w)
    if (!nearZero(v)) return v < 0;
  return false;
}

// Grows target to fit; e.g. {1} plus {0,2} times 3 gives {1,6}.
void addScaled(Weight& target, const Weight& coefficient, double factor) {
  if (target.size() < coefficient.size()) target.resize(coefficient.size(), 0);
  for (std::size_t i = 0; i < coefficient.size(); ++i) target[i] += coefficient[i] * factor;
}

// A cell is created only for a non-zero coefficient and erased once it sums to zero, so no row
// keeps zero cells.
template <class C>
void insert(Row<C>& row, Symbol s, const C& coefficient) {
  auto it = row.cells.find(s);
  if (it == row.cells.end()) {
    if (!isZero(coefficient)) row.cells.emplace(s, coefficient);
    return;
  }
  if constexpr (std::is_same_v<C, double>) it->second += coefficient;
  else addScaled(it->second, coefficient, 1);
  if (isZero(it->second)) row.cells.erase(it);
}

// row += other x factor, for a number row.
void insertRow(Row<double>& row, const Row<double>& other, double factor) {
  row.constant += other.constant * factor;
  for (auto& [s, c] : other.cells) insert(row, s, c * factor);
}

// objective += other x weight
void insertRow(Row<Weight>& row, const Row<double>& other, const Weight& weight) {
  // Each cell becomes the weight times its number; e.g. weight {1,0} and cell 3 give {3,0}.
  addScaled(row.constant, weight, other.constant);
  for (auto& [s, c] : other.cells) {
    Weight w = weight;
    for (double& x : w) x *= c;
    insert(row, s, w);
  }
}

void reverseSign(Row<double>& row) {
  row.constant = -row.constant;
  for (auto& [s, c] : row.cells) c = -c;
}

// Solves the row for `s` (which must be in it): s = ...
void solveFor(Row<double>& row, Symbol s) {
  // From 0 = constant + a·s + rest it follows that s = -(constant + rest)/a, so every remaining
  // value is scaled by -1/a; e.g. 6 + 2s + 4x gives s = -3 - 2x. at() throws if s is not in the
  // row.
  double coefficient = -1.0 / row.cells.at(s);
  row.cells.erase(s);
  row.constant *= coefficient;
  for (auto& [sym, c] : row.cells) c *= coefficient;
}

// Moves `lhs` into the row and solves it for `rhs`.
void solveFor(Row<double>& row, Symbol lhs, Symbol rhs) {
  insert(row, lhs, -1.0);
  solveFor(row, rhs);
}

template <class C>
void substituteInto(Row<C>& row, Symbol s, const Row<double>& definition) {
  auto it = row.cells.find(s);
  if (it == row.cells.end()) return;
  C coefficient = it->second;
  row.cells.erase(it);
  insertRow(row, definition, coefficient);
}

double coefficientFor(const Row<double>& row, Symbol s) {
  auto it = row.cells.find(s);
  return it == row.cells.end() ? 0.0 : it->second;
}

struct Tag {
  Symbol marker, other;
};

}  // namespace

struct Solver::Impl {
  std::vector<float> levels;  // lowest first
  std::uint64_t nextSymbol = 1;
  std::map<int, Symbol> variables;
  // Basic rows keyed by the symbol each one defines; a symbol that is not a key is parametric, at
  // value 0.
  std::map<Symbol, Row<double>> rows;
  Row<Weight> objective;
  // Exists only while addWithArtificial runs, so substitute keeps it current during that phase's
  // pivots.
  std::unique_ptr<Row<Weight>> artificial;
  int nextVariable = 0;

  Symbol make(Kind k) { return Symbol{nextSymbol++, k}; }

  // E.g. levels {250, 750} and priority 750 give {1, 0}, because index 0 is the highest level.
  Weight weightFor(float priority) const {
    Weight w(levels.size(), 0.0);
    // Highest level first, so the lexicographic comparison favours it.
    for (std::size_t i = 0; i < levels.size(); ++i)
      if (levels[levels.size() - 1 - i] == priority) w[i] = 1.0;
    return w;
  }

  Symbol symbolFor(Variable v) {
    auto it = variables.find(v.id);
    if (it != variables.end()) return it->second;
    Symbol s = make(Kind::External);
    variables.emplace(v.id, s);
    return s;
  }

  // Variables that are already basic are replaced by their rows, so the new row holds only
  // parametric symbols plus the ones added below.
  Row<double> createRow(const Expression& e, Relation relation, float priority, Tag& tag) {
    Row<double> row;
    row.constant = e.constant;
    for (auto& [v, c] : e.terms) {
      if (nearZero(c)) continue;
      Symbol s = symbolFor(v);
      auto basic = rows.find(s);
      if (basic != rows.end()) insertRow(row, basic->second, c);
      else insert(row, s, c);
    }
    // Priority 1000 and up is hard: such a row gets no error symbols and adds nothing to the
    // objective.
    bool required = priority >= 1000;
    switch (relation) {
      case Relation::LessOrEqual:
      case Relation::GreaterOrEqual: {
        // e <= 0 becomes e + slack = 0 and e >= 0 becomes e - slack = 0, with slack >= 0. A soft
        // inequality also gets an error symbol of the opposite sign, which lets it be broken at a
        // cost in the objective.
        double coefficient = relation == Relation::LessOrEqual ? 1.0 : -1.0;
        Symbol slack = make(Kind::Slack);
        tag.marker = slack;
        insert(row, slack, coefficient);
        if (!required) {
          Symbol error = make(Kind::Error);
          tag.other = error;
          insert(row, error, -coefficient);
          insert(objective, error, weightFor(priority));
        }
        break;
      }
      case Relation::Equal:
        if (!required) {
          // Two costed error symbols penalise a deviation in either direction.
          Symbol plus = make(Kind::Error), minus = make(Kind::Error);
          tag.marker = plus;
          tag.other = minus;
          insert(row, plus, -1.0);
          insert(row, minus, 1.0);
          insert(objective, plus, weightFor(priority));
          insert(objective, minus, weightFor(priority));
        } else {
          // A dummy only marks the row; enteringSymbol never picks it, so the equality stays
          // exact.
          Symbol dummy = make(Kind::Dummy);
          tag.marker = dummy;
          insert(row, dummy, 1.0);
        }
        break;
    }
    // Keeps the constant non-negative, so if this row becomes its own basic row in
    // addWithArtificial, its value starts non-negative.
    if (row.constant < 0) reverseSign(row);
    return row;
  }

  // An external symbol may take any value, so it is preferred. Otherwise the choice is this
  // constraint's slack or error symbol with a negative coefficient; its solved value is then the
  // non-negative constant divided by a positive number.
  Symbol chooseSubject(const Row<double>& row, const Tag& tag) const {
    for (auto& [s, c] : row.cells)
      if (s.kind == Kind::External) return s;
    for (Symbol t : {tag.marker, tag.other})
      if (t.valid() && (t.kind == Kind::Slack || t.kind == Kind::Error) && coefficientFor(row, t) < 0) return t;
    return Symbol{};
  }

  static bool allDummies(const Row<double>& row) {
    return std::all_of(row.cells.begin(), row.cells.end(), [](const auto& e) { return e.first.kind == Kind::Dummy; });
  }

  void substitute(Symbol s, const Row<double>& definition) {
    for (auto& [basic, row] : rows) substituteInto(row, s, definition);
    substituteInto(objective, s, definition);
    if (artificial) substituteInto(*artificial, s, definition);
  }

  // Returns the first non-dummy symbol, in id order, whose weight is lexicographically negative,
  // so raising it lowers the objective; an invalid result means the objective is optimal.
  Symbol enteringSymbol(const Row<Weight>& obj) const {
    for (auto& [s, w] : obj.cells)
      if (s.kind != Kind::Dummy && isNegative(w)) return s;
    return Symbol{};
  }

  // Runs the ratio test over restricted basic rows only, since external rows may go negative. E.g.
  // a row with constant 4 and coefficient -2 and a row with constant 3 and coefficient -1 give
  // ratios 2 and 3, so the first row leaves.
  Symbol leavingSymbol(Symbol entering) const {
    double best = std::numeric_limits<double>::max();
    Symbol found;
    for (auto& [s, row] : rows) {
      if (s.kind == Kind::External) continue;
      double c = coefficientFor(row, entering);
      if (c < 0) {
        double ratio = -row.constant / c;
        if (ratio < best) {
          best = ratio;
          found = s;
        }
      }
    }
    return found;
  }

  bool optimize(Row<Weight>& obj) {
    for (int guard = 0; guard < 10000; ++guard) {
      Symbol entering = enteringSymbol(obj);
      if (!entering.valid()) return true;
      Symbol leaving = leavingSymbol(entering);
      if (!leaving.valid()) return false;  // unbounded: cannot happen for well-formed layouts
      Row<double> row = std::move(rows.at(leaving));
      rows.erase(leaving);
      solveFor(row, leaving, entering);
      substitute(entering, row);
      rows.emplace(entering, std::move(row));
    }
    return false;
  }

  static Symbol anyPivotable(const Row<double>& row) {
    for (auto& [s, c] : row.cells)
      if (s.kind == Kind::Slack || s.kind == Kind::Error) return s;
    return Symbol{};
  }

  // Phase one: the row goes in with a fresh basic symbol art and is also used as a one-level
  // objective. Minimising that objective drives art to 0 when the constraint can be met, and
  // success means the minimum is zero.
  bool addWithArtificial(const Row<double>& row) {
    Symbol art = make(Kind::Slack);
    rows.emplace(art, row);
    artificial = std::make_unique<Row<Weight>>();
    insertRow(*artificial, row, Weight{1.0});
    optimize(*artificial);
    bool success = isZero(artificial->constant);
    artificial.reset();
    auto it = rows.find(art);
    // If art is still basic, its row is removed. An empty row needs nothing more; otherwise some
    // slack or error symbol is pivoted in, so that art becomes parametric.
    if (it != rows.end()) {
      Row<double> r = std::move(it->second);
      rows.erase(it);
      if (r.cells.empty()) return success;
      Symbol entering = anyPivotable(r);
      if (!entering.valid()) return false;
      solveFor(r, art, entering);
      substitute(entering, r);
      rows.emplace(entering, std::move(r));
    }
    // Dropping art from every row and from the objective fixes it at 0.
    for (auto& [s, r] : rows) r.cells.erase(art);
    objective.cells.erase(art);
    return success;
  }
};

Solver::Solver(std::vector<float> levels) : impl_(std::make_unique<Impl>()) {
  // Sorted and de-duplicated so that weightFor's reversed index puts the highest level first.
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  impl_->levels = std::move(levels);
  impl_->objective.constant = Weight(impl_->levels.size(), 0.0);
}

Solver::~Solver() = default;

Variable Solver::newVariable() { return Variable{impl_->nextVariable++}; }

bool Solver::addConstraint(const Expression& expression, Relation relation, float priority) {
  Impl& s = *impl_;
  Tag tag;
  Row<double> row = s.createRow(expression, relation, priority, tag);
  Symbol subject = s.chooseSubject(row, tag);
  if (!subject.valid() && Impl::allDummies(row)) {
    // A required equality that reduces to a non-zero constant contradicts the others; nothing
    // has been changed yet.
    if (!nearZero(row.constant)) return false;
    // A redundant required equality: its dummy becomes the basic symbol of a row whose value is 0.
    subject = tag.marker;
  }
  if (!subject.valid()) {
    // Only this path can fail after changing the tableau: keep a copy to restore.
    auto savedRows = s.rows;
    auto savedObjective = s.objective;
    if (!s.addWithArtificial(row)) {
      s.rows = std::move(savedRows);
      s.objective = std::move(savedObjective);
      return false;
    }
  } else {
    solveFor(row, subject);
    s.substitute(subject, row);
    s.rows.emplace(subject, std::move(row));
  }
  return s.optimize(s.objective);
}

// Parametric and never-used variables read 0, their value in the current basic solution.
double Solver::value(Variable v) const {
  auto it = impl_->variables.find(v.id);
  if (it == impl_->variables.end()) return 0;
  auto row = impl_->rows.find(it->second);
  return row == impl_->rows.end() ? 0 : row->second.constant;
}

}  // namespace ui::layout
