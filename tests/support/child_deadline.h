// tests/support/child_deadline.h
//
// Runs a piece of a test in a forked child with a deadline, for the calls that must not block:
// a reader that waited on a pipe would hang the whole test program, where the child is killed
// and the wait reported. The child sees the parent's memory as it was at the fork (a machine the
// test built is there), and its answer comes back as its exit code.
#pragma once
#include <functional>

struct ChildOutcome {
  bool finished = false;  // ended by itself before the deadline
  bool answered = false;  // ...and the function returned true
  double seconds = 0;     // how long it ran
};

ChildOutcome run_in_child_within(const std::function<bool()>& body, double deadline_seconds);
