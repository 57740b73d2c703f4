/*
 * Uploads one local regular file over FTP with libcurl. The URL is built from the account's folder
 * and a temporary ".part" name, and the upload runs passive and binary. Server-side RNFR/RNTO
 * commands give the file its real name only after the data is through. On failure, a second
 * connection tries to delete the partial file. Account and time limits come from SetAccount and
 * SetTimeLimits and stay in the object for later uploads.
 */
#include "links/ftp_print.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

void initialiseOnce() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once runs it for the first instance created in
  // the process and never again.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// With PLOTDESK_LOOPBACK_ONLY=1 (tests and demos) only loopback peers are reached.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* a) {
  // The environment is read for every socket opened; returning CURL_SOCKET_BAD for a refused
  // address makes libcurl fail the connect.
  const char* guard = std::getenv("PLOTDESK_LOOPBACK_ONLY");
  if (guard && std::strcmp(guard, "1") == 0) {
    bool loopback = false;
    if (a->family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
      loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    } else if (a->family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a->addr);
      loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    if (!loopback) return CURL_SOCKET_BAD;
  }
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

std::string escaped(CURL* curl, const std::string& text) {
  char* e = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* commands = nullptr;
  ~Easy() {
    curl_slist_free_all(commands);
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

QKFtp_Print::QKFtp_Print() { initialiseOnce(); }
QKFtp_Print::~QKFtp_Print() = default;

void QKFtp_Print::SetAccount(int port, std::string user, std::string password, std::string remoteDir) {
  port_ = port;
  user_ = std::move(user);
  password_ = std::move(password);
  remoteDir_ = std::move(remoteDir);
}

void QKFtp_Print::SetTimeLimits(long connectSeconds, long stalledSeconds) {
  connectSeconds_ = connectSeconds;
  stalledSeconds_ = stalledSeconds;
}

bool QKFtp_Print::FTP_TransFile(std::string filePath, std::string address) {
  if (address.empty() || port_ <= 0 || port_ > 65535) return false;
  size_t slash = filePath.find_last_of('/');
  const std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  if (name.empty()) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(filePath.c_str(), "rbe"), &std::fclose);
  struct stat st {};
  if (!file || ::fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  Easy easy;
  if (!easy.h) return false;
  const std::string temp = name + ".part";
  // Each folder part escaped on its own; the host in brackets when it is IPv6.
  std::string path;
  // Empty parts from leading, trailing or doubled slashes are skipped, and every other part is
  // percent-encoded and followed by '/', e.g. "/jobs//in" gives "jobs/in/". The <= bound lets the
  // text after the last slash be handled.
  for (size_t at = 0; at <= remoteDir_.size();) {
    size_t next = remoteDir_.find('/', at);
    if (next == std::string::npos) next = remoteDir_.size();
    if (next > at) path += escaped(easy.h, remoteDir_.substr(at, next - at)) + "/";
    at = next + 1;
  }
  // Any colon is taken as an IPv6 literal, e.g. "fe80::1" becomes "[fe80::1]".
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  const std::string url = "ftp://" + host + ":" + std::to_string(port_) + "/" + path + escaped(easy.h, temp);
  // The rename runs after the transfer, so a failed RNFR or RNTO makes the whole perform fail and
  // the file counts as not delivered.
  const std::string renameFrom = "RNFR " + temp, renameTo = "RNTO " + name;
  easy.commands = curl_slist_append(easy.commands, renameFrom.c_str());
  easy.commands = curl_slist_append(easy.commands, renameTo.c_str());

  CURL* h = easy.h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READDATA, file.get());
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // binary
  curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);  // EPSV, then PASV
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectSeconds_);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stalledSeconds_);
  // Signals are not used for timeouts, which libcurl needs when transfers run in threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(h, CURLOPT_POSTQUOTE, easy.commands);  // the rename, once the upload is complete
  if (curl_easy_perform(h) == CURLE_OK) return true;

  // Best effort: do not leave the partial upload on the server.
  Easy cleanup;
  if (cleanup.h) {
    const std::string remove = "DELE " + temp;
    cleanup.commands = curl_slist_append(cleanup.commands, remove.c_str());
    const std::string dirUrl = "ftp://" + host + ":" + std::to_string(port_) + "/" + path;
    curl_easy_setopt(cleanup.h, CURLOPT_URL, dirUrl.c_str());
    curl_easy_setopt(cleanup.h, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(cleanup.h, CURLOPT_PASSWORD, password_.c_str());
    // With NOBODY, the cleanup connection only logs in and runs the DELE quote, with the whole
    // exchange capped at the connect limit. Its result is ignored, and false is returned either
    // way.
    curl_easy_setopt(cleanup.h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(cleanup.h, CURLOPT_CONNECTTIMEOUT, connectSeconds_);
    curl_easy_setopt(cleanup.h, CURLOPT_TIMEOUT, connectSeconds_);
    curl_easy_setopt(cleanup.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(cleanup.h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(cleanup.h, CURLOPT_QUOTE, cleanup.commands);
    curl_easy_perform(cleanup.h);
  }
  return false;
}
