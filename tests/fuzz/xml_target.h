// Feeds one input to the setup-information reader: the XML reader, the
// Vu_Xml wrapper and the entry walk of the shortcut refresh up to the point
// where a shortcut would be written, and the decoders run by run.
#pragma once

#include <string>
#include <vector>

#include <libxml/tree.h>

#include "setupinfo/vu_xml.h"
#include "tests/fuzz/mutator.h"

namespace avfuzz {

// How far the inputs got, for the run's summary.
struct XmlCoverage {
  unsigned long long nRead = 0;        // well-formed documents
  unsigned long long nLoaded = 0;      // setup-information documents
  unsigned long long nEntries = 0;     // entries walked
  unsigned long long nMatching = 0;    // entries whose own -K and -X match
  unsigned long long nToWrite = 0;     // entries that a refresh would write
  unsigned long long nDecoderRuns = 0; // inputs decoded in runs
};

class XmlTarget {
 public:
  // `path`: the file that each input is written to and read from.
  explicit XmlTarget(const std::wstring& path);

  // Reads the input file, which holds `bytes`, every way and checks the
  // results; returns an empty string when every check held, else what was
  // violated.
  std::string Check(const std::string& bytes, Random* random);

  const XmlCoverage& Coverage() const { return coverage_; }

 private:
  std::string CheckEntry(Vu_Xml* xml, xmlNodePtr found);

  std::wstring strPath_;
  std::wstring strEnginePath_;
  std::vector<std::wstring> shortcutRoots_;
  XmlCoverage coverage_;
};

// Decodes the bytes after the encoding declaration of `bytes` (or, now and
// then, all of them in a code page picked at random) once whole and once in
// runs of random length with random output room, as libxml2 feeds a decoder;
// both must give the same text. Empty when they did; *decoded tells whether
// a decoder ran.
std::string CheckDecoderRuns(const std::string& bytes, Random* random, bool* decoded);

}  // namespace avfuzz
