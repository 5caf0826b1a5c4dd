// A bare libcurl client for checking the loopback servers from the outside, independent of the
// platform's own URL layer. One CurlClient is one easy handle, so consecutive requests reuse its
// connection the way a keep-alive client does.
#pragma once

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

namespace testing::curltest {

// One multipart/form-data field. perform uses parts only when Request::parts is non-empty. It
// passes name and data as they are, and applies filename and contentType only when they are
// non-empty.
struct Part {
  std::string name;
  std::string data;
  std::string filename;  // empty: a plain field
  std::string contentType;
};

// Options for one perform call. The defaults give a verified GET with no body, no extra headers,
// curl's own CA bundle and redirects left unfollowed.
struct Request {
  std::string method = "GET";
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  std::vector<Part> parts;           // multipart/form-data when not empty
  std::string caFile;                // CAINFO; empty leaves curl's default
  // false turns off both the peer and the host check (both options set to 0). true sets VERIFYHOST
  // to 2, which is curl's full name check.
  bool verify = true;
  long timeoutSeconds = 20;  // a guard only: no test here is meant to reach it
  bool followRedirects = false;
};

// Filled in by perform. code is curl's own outcome, while status keeps its 0 when no HTTP response
// arrived: a dropped connection reads CURLE_GOT_NOTHING with status 0.
struct Result {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  // One entry per received header line, CR/LF stripped, status lines included; blank separator
  // lines are skipped. With redirects followed, the lines of every response land here.
  std::vector<std::string> headerLines;
  long connectsMade = 0;  // new connections curl opened for this request

  // A plain, case-sensitive prefix test: "Content-Length" matches "Content-Length: 5" but not
  // "content-length: 5".
  bool hasHeaderLine(const std::string& prefix) const {
    for (const auto& line : headerLines) {
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
};

class CurlClient {
 public:
  // The handle lives as long as the object; copying is deleted so only one object ever cleans it
  // up.
  CurlClient() : handle_(curl_easy_init()) {}
  ~CurlClient() { curl_easy_cleanup(handle_); }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  Result perform(const std::string& url, const Request& request = Request()) {
    Result result;
    CURL* h = handle_;
    // Reset clears every option left from the previous request but keeps the handle's connection
    // cache, so a second request to the same server can reuse the open connection.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlClient::onBody);
    // The callbacks write straight into result's members, which stay in place because result is a
    // local that lives until the end of this call.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlClient::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &result.headerLines);
    if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.verify ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request.verify ? 2L : 0L);

    // The header list must outlive curl_easy_perform, since curl reads it during the transfer; it
    // is freed only afterwards.
    curl_slist* headers = nullptr;
    for (const auto& line : request.headers) headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = nullptr;
    // Body setup follows a fixed order: parts first, then HEAD, then a raw body. A PUT with an
    // empty body still gets POSTFIELDS of size 0, so curl sends an empty body. A GET with a body
    // is sent as POST, because GET gets no CUSTOMREQUEST.
    if (!request.parts.empty()) {
      mime = curl_mime_init(h);
      for (const auto& part : request.parts) {
        curl_mimepart* field = curl_mime_addpart(mime);
        curl_mime_name(field, part.name.c_str());
        curl_mime_data(field, part.data.data(), part.data.size());
        if (!part.filename.empty()) curl_mime_filename(field, part.filename.c_str());
        if (!part.contentType.empty()) curl_mime_type(field, part.contentType.c_str());
      }
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      // The explicit size makes curl send bodies containing NUL bytes, such as gzip output, in
      // full instead of stopping at the first zero.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    // Other verbs such as PUT, DELETE or PATCH keep the body or parts set above and only change
    // the method word. GET, POST and HEAD are left to the options already chosen.
    if (request.method != "GET" && request.method != "POST" && request.method != "HEAD") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    result.code = curl_easy_perform(h);
    // NUM_CONNECTS counts connections this transfer had to open: 0 when an existing one was
    // reused, 1 for a fresh one.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &result.connectsMade);
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    return result;
  }

 private:
  // curl treats a returned count that differs from what it passed as a failure and aborts, so the
  // full count is returned.
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }
  // curl delivers one header line per call, with its line ending, which is stripped before
  // storing.
  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(user)->push_back(line);
    return size * count;
  }

  CURL* handle_;
};

// A new handle on every call, so each fetch opens its own connection. The tests use it wherever
// connection reuse must not happen.
inline Result fetch(const std::string& url, const Request& request = Request()) {
  CurlClient client;
  return client.perform(url, request);
}

}  // namespace testing::curltest
