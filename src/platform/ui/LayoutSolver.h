// The linear solver behind layout constraints: the Cassowary simplex method (rows of basic
// symbols over parametric ones, slack and error symbols for inequalities and preferences),
// with priorities as symbolic weights compared level by level, so one constraint of a higher
// priority always wins over any number of lower ones, as the platform's engine promises.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ui::layout {

// An unknown of the problem (an edge or a size of a view).
struct Variable {
  int id = -1;
  bool valid() const { return id >= 0; }
  bool operator<(const Variable& o) const { return id < o.id; }
  bool operator==(const Variable& o) const { return id == o.id; }
};

// sum(coefficient x variable) + constant
struct Expression {
  std::vector<std::pair<Variable, double>> terms;
  double constant = 0;

  Expression() = default;
  explicit Expression(double c) : constant(c) {}
  Expression(Variable v, double coefficient = 1) { terms.push_back({v, coefficient}); }
  Expression& add(Variable v, double coefficient) {
    terms.push_back({v, coefficient});
    return *this;
  }
  Expression& add(const Expression& e, double factor = 1);
};

enum class Relation { LessOrEqual, Equal, GreaterOrEqual };

class Solver {
 public:
  // `levels`: the distinct preference priorities in use, lowest first; required (1000 and up)
  // constraints are hard.
  explicit Solver(std::vector<float> levels);
  ~Solver();

  Variable newVariable();
  // Adds `expression relation 0` at a priority. False when a required constraint cannot be
  // satisfied together with those already added (it is then left out).
  bool addConstraint(const Expression& expression, Relation relation, float priority);
  // The variable's value in the optimal solution found so far.
  double value(Variable v) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::layout
