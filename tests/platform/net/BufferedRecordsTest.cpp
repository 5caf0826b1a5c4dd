// When a TLS transfer is read again for records its connection holds, on plain values: for as long
// as the layer holds bytes and each read moved it on, whatever curl made of what it read; never
// twice at a layer that did not move (part of a record, whose rest only the socket brings).
#include "platform/net/BufferedRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ns::BufferedRecords;
using Layer = BufferedRecords::Layer;

// The layer after the first read of an answer: three records read from the socket, one begun and
// taken whole, the rest held.
constexpr Layer kAfterFirstRead{.holdsBytes = true, .socketBytes = 120, .recordsBegun = 1, .leftInRecord = 0};

Layer with(Layer layer, void (*change)(Layer&)) {
  change(layer);
  return layer;
}

TEST(BufferedRecords, AReadThatMovedTheLayerOnIsFollowedByAnother) {
  struct Step {
    Layer layer;
    bool asks;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing held is never read again",
       {{Layer{}, false}, {with(kAfterFirstRead, [](Layer& l) { l.holdsBytes = false; }), false}}},
      {"held bytes are read at once", {{kAfterFirstRead, true}}},
      {"a read that moved nothing found part of a record", {{kAfterFirstRead, true}, {kAfterFirstRead, false},
                                                            {kAfterFirstRead, false}}},
      // The record held part of a head line (or chunk-size line, trailer, coded header): curl
      // handed nothing on, and the next record is as whole as the first.
      {"a record begun moves the layer on, whatever curl handed on",
       {{kAfterFirstRead, true},
        {with(kAfterFirstRead, [](Layer& l) { l.recordsBegun = 2; }), true},
        {with(kAfterFirstRead, [](Layer& l) { l.recordsBegun = 3; }), true},
        {with(kAfterFirstRead, [](Layer& l) { l.recordsBegun = 3; }), false}}},
      {"bytes from the socket move it on",
       {{kAfterFirstRead, true}, {with(kAfterFirstRead, [](Layer& l) { l.socketBytes = 200; }), true}}},
      {"curl taking part of the record it is in moves it on",
       {{with(kAfterFirstRead, [](Layer& l) { l.leftInRecord = 900; }), true},
        {with(kAfterFirstRead, [](Layer& l) { l.leftInRecord = 400; }), true},
        {with(kAfterFirstRead, [](Layer& l) { l.leftInRecord = 400; }), false}}},
      {"a layer that waited is read again once it moves",
       {{kAfterFirstRead, true},
        {kAfterFirstRead, false},
        {with(kAfterFirstRead, [](Layer& l) { l.holdsBytes = false; }), false},
        {with(kAfterFirstRead, [](Layer& l) { l.socketBytes = 140; }), true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferedRecords records;
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(records.shouldAsk(c.steps[i].layer), c.steps[i].asks) << "step " << i;
  }
}

}  // namespace
