#pragma once
// The Delta link library (libQM_Delta.so): hands a plot file to a Delta
// controller by copying it into the folder the controller reads. A site may
// put its own library with this class in its place.
#include <string>

class QKDelta_Print {
 public:
  QKDelta_Print();
  virtual ~QKDelta_Print();
  // Copies `filePath` into the folder `targetDir` under the same name; 1 when
  // the file is there complete. The copy is made under a temporary name and
  // renamed, so the controller never sees half a file.
  int CopyFileToPath(std::string filePath, std::string targetDir);
};
