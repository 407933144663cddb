#pragma once
// What the summary handlers share: the texts of an entry's controls and
// the line forms every row writes.
#include <string>
#include <string_view>
#include <vector>

#include "cfgpro/context.h"
#include "cfgpro/summary_table.h"

namespace cfgpro::summary {

// The controls of one print entry and where their texts come from.
class Controls {
public:
  Controls(CfgproContext& ctx, const std::vector<int>* ids) : ctx_(ctx), ids_(ids) {}

  int count() const { return ids_ ? static_cast<int>(ids_->size()) : 0; }
  bool empty() const { return count() == 0; }
  int id(int i) const { return i >= 0 && i < count() ? (*ids_)[i] : 0; }
  // T(i): the control's caption (page description or language file).
  std::string T(int i) const;
  // W(i): what the control window holds now; secret controls read masked.
  std::string W(int i) const;
  // V(i): the control's show state (5 shown).
  int V(int i) const;
  bool IsCombo(int i) const;
  // A password control: by its edit style or its input rule.
  bool IsSecret(int i) const;
  // The text of the selected item of a combo; empty when none.
  std::string SelectedText(int i) const;
  config_controls::CtrlHandle Handle(int i) const;
  CfgproContext& ctx() const { return ctx_; }

private:
  CfgproContext& ctx_;
  const std::vector<int>* ids_;
};

// Texts T(0..n-1) looked up only when the row's count condition holds;
// other positions (and all of them when it fails) are empty.
class Texts {
public:
  Texts(const Controls& c, bool lookup, int upTo);
  const std::string& operator[](int i) const;

private:
  std::vector<std::string> t_;
};

inline constexpr std::string_view kSecretMask = "******";
inline constexpr std::string_view kPasswordMask = "****";
inline constexpr std::string_view kNotAvailable = "N/A";

// A list whose items end in ", ": the last separator of this list (and of
// no earlier text) turns into ";".
class ListWriter {
public:
  explicit ListWriter(std::string& out) : out_(out), start_(out.size()) {}
  void Add(std::string_view item) {
    out_ += item;
    out_ += ", ";
  }
  void Close() {
    const size_t pos = out_.rfind(',');
    if (pos != std::string::npos && pos >= start_) out_[pos] = ';';
  }

private:
  std::string& out_;
  size_t start_;
};

std::string Dec(long long v);
std::string ClockText(const CfgproContext& ctx, const SystemTime& t);

// Registration of the row groups into table 1.
void AddInstrumentRows(ItemTable<SummaryItemHandler>& t);
void AddSensorRows(ItemTable<SummaryItemHandler>& t);
void AddNetworkRows(ItemTable<SummaryItemHandler>& t);

}  // namespace cfgpro::summary
