#pragma once
// The FTP link library (libQM_FTP.so): uploads a plot file to the FTP server
// of a machine. A site may put its own library with this class in its place.
#include <string>

class QKFtp_Print {
 public:
  QKFtp_Print();
  virtual ~QKFtp_Print();
  // The account and folder used by the next upload. Unset: port 21, user
  // "anonymous", empty password, the login folder.
  void SetAccount(int port, std::string user, std::string password, std::string remoteDir);
  // Time limits of the next upload, in seconds: the connect, and a transfer
  // slower than 1 KB/s for this long.
  void SetTimeLimits(long connectSeconds, long stalledSeconds);
  // Uploads `filePath` to the server at `address` in binary mode, passive
  // (EPSV, then PASV). The file travels under a temporary name and is renamed
  // to its own name when complete; true when it is there.
  bool FTP_TransFile(std::string filePath, std::string address);

 private:
  int port_ = 21;
  std::string user_ = "anonymous";
  std::string password_;
  std::string remoteDir_;
  long connectSeconds_ = 15;
  long stalledSeconds_ = 30;
};
