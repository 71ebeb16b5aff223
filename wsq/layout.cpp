/*
 * Walks a WSQ byte stream marker by marker, recording each segment's name, offset and length,
 * along with the frame header, quantization table, Huffman table ids, comments and entropy-coded
 * blocks, without decoding coefficients. walk_wsq drives the loop through a SegmentIterator.
 * read_comment parses COM text and may set the PPI. count_coefficients runs once after the loop. A
 * segment that fails to read stops the walk and sets an error and its offset, keeping everything
 * read before it.
 */
#include "wsq/layout.h"

#include <cstdlib>

#include "wsq/nistcom.h"
#include "wsq/segment_iter.h"
#include "wsq/segments.h"
#include "wsq/stream.h"
#include "wsq/trees.h"

namespace rp::wsq {
namespace {

const char* marker_name(uint16_t m) {
  switch (m) {
    case kSoiMarker: return "SOI";
    case kEoiMarker: return "EOI";
    case kSofMarker: return "SOF";
    case kSobMarker: return "SOB";
    case kDttMarker: return "DTT";
    case kDqtMarker: return "DQT";
    case kDhtMarker: return "DHT";
    case kDrtMarker: return "DRT";
    case kComMarker: return "COM";
    default: return "?";
  }
}

void read_comment(WsqLayout& layout, size_t offset, std::string text) {
  WsqComment c;
  c.offset = offset;
  // rfind at position 0 only matches at the start, so this tests whether the text begins with
  // "NIST_COM".
  c.nistcom = text.rfind("NIST_COM", 0) == 0;
  if (c.nistcom) {
    FetPtr fet;
    if (string2fet(fet, text.c_str()) == 0 && fet) {
      for (int32_t i = 0; i < fet->num(); ++i) c.entries.emplace_back(fet->names[i], fet->values[i]);
      // The first NIST_COM block before the first block is the one decoders read.
      if (layout.ppi < 0 && layout.blocks.empty()) {
        std::string ppi;
        // The PPI is set only when lookupfet returns 1; a non-numeric value gives 0 through atoi.
        if (lookupfet(ppi, "PPI", *fet) == 1) layout.ppi = std::atoi(ppi.c_str());
      }
    }
  }
  c.text = std::move(text);
  layout.comments.push_back(std::move(c));
}

// Coefficients per block, from the frame size and which subbands the quantizer kept.
void count_coefficients(WsqLayout& layout) {
  // Without both a frame header and a DQT, every block keeps coefficients at -1.
  if (!layout.frame || !layout.quantization) return;
  QuantParams quant;
  quant.Q = layout.quantization->q;
  WaveletTree w_tree;
  SubbandTree q_tree;
  build_trees(w_tree, q_tree, layout.frame->width, layout.frame->height);
  int32_t counts[3];
  block_coefficient_counts(counts[0], counts[1], counts[2], quant, w_tree, q_tree);
  // Only the first three blocks receive counts; any later block stays at -1.
  for (size_t i = 0; i < layout.blocks.size() && i < 3; ++i) layout.blocks[i].coefficients = counts[i];
}

}  // namespace

WsqLayout walk_wsq(const uint8_t* data, size_t size) {
  WsqLayout layout;
  layout.size = size;
  SegmentIterator it(data, data + size);
  // A reference to the iterator's cursor: the segment readers advance it, and each segment's
  // length is cur minus start.
  const uint8_t*& cur = it.cursor();
  const uint8_t* const end = data + size;
  auto fail = [&](const char* what, const uint8_t* at) {
    layout.error = what;
    layout.error_offset = static_cast<size_t>(at - data);
  };

  if (it.begin() != 0) {
    fail("no SOI marker: not a WSQ stream", data);
    return layout;
  }
  // The SOI marker is the first two bytes, so it is recorded at offset 0 with length 2.
  layout.segments.push_back({"SOI", 0, 2});
  TransformTable dtt;
  QuantTable dqt;
  HuffTableSet dht;
  while (true) {
    const uint8_t* const start = cur;
    if (it.next(MarkerContext::AnyMarker) != 0) {
      // With fewer than two bytes left, no marker fits, so the stream was cut short before EOI.
      fail(end - start < 2 ? "stream ends before its EOI marker" : "a marker was expected", start);
      break;
    }
    const uint16_t marker = it.marker();
    int rc = 0;
    switch (marker) {
      case kEoiMarker:
        layout.complete = true;
        break;
      case kSofMarker: {
        FrameHeader frame;
        rc = getc_sof_segment(frame, cur, end);
        if (rc == 0) layout.frame = frame;
        break;
      }
      case kDttMarker:
        rc = getc_transform_table(dtt, cur, end);
        break;
      case kDqtMarker:
        rc = getc_dqt_segment(dqt, cur, end);
        if (rc == 0) layout.quantization = dqt;
        break;
      case kDhtMarker: {
        // Flags are cleared so that afterwards only tables defined by this segment are set. Those
        // ids are appended, and the others are restored from before. For example, a segment
        // defining table 1 adds 1, and table 0 keeps its earlier definition.
        HuffTableSet before = dht;
        for (auto& t : dht) t.tabdef = false;
        rc = getc_dht_segment(dht, cur, end);
        for (int i = 0; i < kMaxHuffTables; ++i) {
          if (dht[i].tabdef) layout.huffman_tables.push_back(i);
          else dht[i] = before[i];
        }
        break;
      }
      case kComMarker: {
        std::string text;
        rc = it.read_comment(text);
        if (rc == 0) read_comment(layout, static_cast<size_t>(start - data), std::move(text));
        break;
      }
      case kSobMarker: {
        int table = 0;
        rc = getc_sob_header(table, cur, end);
        if (rc != 0) break;
        // The coded data starts after the SOB header; skip_coded_data moves cur to the next
        // marker, so data_length is cur minus coded.
        const uint8_t* const coded = cur;
        it.skip_coded_data();
        layout.blocks.push_back({table, static_cast<size_t>(start - data),
                                 static_cast<size_t>(cur - coded), -1});
        break;
      }
      default:  // DRT and any other marker in range: skipped by its length
        rc = it.skip();
        break;
    }
    // A damaged segment is not added to segments.
    if (rc != 0) {
      fail("damaged segment", start);
      break;
    }
    layout.segments.push_back(
        {marker_name(marker), static_cast<size_t>(start - data), static_cast<size_t>(cur - start)});
    // EOI is pushed to segments before the loop exits.
    if (layout.complete) break;
  }
  count_coefficients(layout);
  return layout;
}

}  // namespace rp::wsq
