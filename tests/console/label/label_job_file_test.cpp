/*
 * Checks that parseLabelJob pulls the labels, the receipt points and the AM material value out of
 * a plotter file, and that receiptFiles splits the receipt points into two files at the receipt
 * length.
 */
#include "console/label/label_job_file.h"

#include <gtest/gtest.h>

namespace plotdesk::console {
namespace {

TEST(LabelJobFile, ReadsLabelsReceiptPointsAndMaterial) {
  // Mixes CRLF and bare LF line ends and two different DT terminators; the last PU has no label
  // after it, so it must add no entry.
  const std::string file =
      "IN;\r\nAM0,300;\r\nSP0;\r\nPU10.5,20;\r\nDT\x03,1;\r\nLBA1\x03;\r\n"
      "SP1;\r\nPU0,0;\r\nPD100,50;\r\nPD400,400;\r\n"
      "SP0;\nPU30,-2;\nDT^;\nPart 7^;\n"
      "SP0;\r\nPU1,2;\r\n";  // cut short: no label
  const LabelJob job = parseLabelJob(file);
  EXPECT_EQ(job.labels, (std::vector<LabelEntry>{{10.5, 20, "A1"}, {30, -2, "Part 7"}}));
  EXPECT_EQ(job.receiptPoints, (std::vector<ReceiptPoint>{{100, 50}}));
  EXPECT_EQ(job.material, 300);
}

TEST(LabelJobFile, ReceiptFilesSplitAtTheReceiptLength) {
  LabelJob job;
  job.material = 100;
  job.receiptPoints = {{10, 5}, {2000, 1}};
  ReceiptSettings s;
  s.offsetX = 1000;
  s.length = 2500;
  const ReceiptFiles files = receiptFiles(job, s);
  EXPECT_EQ(files.first, "SP1;\nPU44400,200;\nPD44400,200;\nPU;\nCL;\nDT1;\n");
  EXPECT_EQ(files.second, "SP1;\nPU24000,40;\nPD24000,40;\nPU;\nCL;\nDT0;\n");
  // With no receipt points, the first file comes out empty.
  job.receiptPoints = {};
  EXPECT_EQ(receiptFiles(job, s).first, "");
}

}  // namespace
}  // namespace plotdesk::console
