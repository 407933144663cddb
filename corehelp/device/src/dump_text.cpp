#include "corehelp/link_dump.h"

#include "channel.h"
#ifdef COREHELP_HAVE_LINKHELP_CLIENT
#include "linkhelp/dump_log.h"
#endif

namespace corehelp {

void dumpText(LinkhelpHandle h, std::string_view text) {
  if (!h || h->para.strDumpFile.empty()) return;
#ifdef COREHELP_HAVE_LINKHELP_CLIENT
  // The transport keeps the same file open for appending; each of us writes
  // whole lines in one write, so lines never mix.
  linkhelp::CDumpLog log;
  if (log.Open(h->para.strDumpFile)) log.WriteText(text);
#else
  (void)text;
#endif
}

}  // namespace corehelp
