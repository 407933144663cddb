// Downloads one file with the product job and waits for it: the process the
// resume test kills part-way.
#include <cstdio>

#include "update_engine/download_jobs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL TARGET\n", argv[0]);
    return 2;
  }
  auto* job = new velmora::update::CProductDownloadThreadJob();
  job->SetUrl(argv[1]);
  job->SetTargetPath(argv[2]);
  if (job->Start() != 1) return 1;
  job->Wait();
  job->Release();
  return 0;
}
