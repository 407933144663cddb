#pragma once
// The configuration pages are described by an XML entry of a TPF package:
// the page tree, each page's controls with their positions and input rules,
// and the commands that read, write and print each page. The loader picks
// the entry that fits the instrument and walks it once, filling the page
// tree, the control and command registries and the text tables.
#include <cstdint>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <span>
#include <string>
#include <vector>

#include "cfgpro/command_manager.h"
#include "cfgpro/control_manager.h"
#include "cfgpro/lang_texts.h"
#include "corehelp/input_module_data.h"

namespace cfgpro {

// The page tree as a model: the window shows it, the walk fills it.
struct PageTreeNode {
  int parent = -1;  // -1: the root item
  std::string text;
  int image = 0;
  int selectedImage = 0;
  int data = 0;  // page key
  bool expanded = false;
};

struct PageTree {
  std::vector<PageTreeNode> nodes;
  int Insert(int parent, std::string text, int image, int selectedImage, int data) {
    nodes.push_back({parent, std::move(text), image, selectedImage, data, false});
    return static_cast<int>(nodes.size()) - 1;
  }
  void Clear() { nodes.clear(); }
};

// Everything the walk builds.
struct PageSet {
  explicit PageSet(IControlView& view) : controls(view) {}

  PageTree tree;
  int rootItem = -1;
  CVELCommandManager commands;
  CControlManager controls;
  std::unordered_map<int, std::string> controlTexts;  // ControlTextMap
  std::vector<int> pendingTextIds;
  std::string textSection;
  int sensorBranchItem = -1, gasBranchItem = -1, wirelessBranchItem = -1;
  uint16_t modelWord = 0;
  size_t controlsMade = 0;
};

struct PageEnv {
  const InputModuleData* record = nullptr;
  const LangTexts* lang = nullptr;
  std::filesystem::path programFolder;  // where velconfig2.tpf and the driver packages lie
  int clientWidth = 800, clientHeight = 600;  // the page client window
};

// The instrument's model word: (id byte 3 << 8) | byte 2 when both are set.
uint16_t ModelWordOf(uint32_t instrumentId);

// 1 when the page description was found and walked, 0 otherwise.
int LoadPageDescription(PageSet& pages, const PageEnv& env);
// Walks an entry's bytes (a UTF-8 byte-order mark first, then XML); 0 when
// it holds no "content" element. The tree root is inserted first.
int LoadPageDescriptionXml(PageSet& pages, const PageEnv& env, std::span<const uint8_t> entry);
void ApplyPageTexts(PageSet& pages, const PageEnv& env);

// Limits that keep a hostile description from making unbounded work.
inline constexpr int kMaxRepeat = 64;
inline constexpr size_t kMaxPages = 4096;
inline constexpr size_t kMaxControls = 32768;

}  // namespace cfgpro
