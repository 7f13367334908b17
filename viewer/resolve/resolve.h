// The control's own address resolution for devices: a minimal DNS client (one A query over
// UDP) and the look-up of a device's current address on a dynamic-DNS web server.
//
// The operating system's resolver is not used: names in the maker's DDNS domain go to the
// maker's DNS server, all other names to a public resolver, and names in the second DDNS
// domain are first looked up on that domain's web server ("ddns." + domain).
//
// Everything received is hostile: replies and pages are parsed strictly inside what
// arrived, and a datagram that is not the answer to our question is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vms {

struct ResolverEndpoints {
  uint32_t makerDnsServer = 0;  // IPv4, host byte order
  uint16_t makerDnsPort = 53;
  // The maker's DDNS domain. A name is the maker's when it contains "." + this domain
  // anywhere, compared without regard to case. Empty: no name is the maker's.
  std::string makerDomain;
  uint32_t publicDnsServer = 0;  // host byte order
  uint16_t publicDnsPort = 53;
  // The second DDNS domain, found as a substring of a site's address text; its web server
  // is "ddns." + secondDomain on ddnsWebPort.
  std::string secondDomain;
  uint16_t ddnsWebPort = 80;
};

// Our defaults; the engine reads overrides from its settings once.
//   makerDnsServer  1.1.1.1, port 53   (no maker server is configured out of the box: a
//                                       public resolver also answers for a delegated zone)
//   makerDomain     "maker-ddns.example"
//   publicDnsServer 8.8.8.8, port 53
//   secondDomain    "second-ddns.example", web server "ddns.second-ddns.example", port 80
// The two domains are in the reserved ".example" zone: until a site's operator configures
// the real ones, no address text takes either DDNS path by accident.
ResolverEndpoints DefaultResolverEndpoints();

// Parses a dotted IPv4 address strictly: four decimal parts of 1..3 digits, each 0..255,
// separated by single dots, nothing before or after. Host byte order.
std::optional<uint32_t> ParseDottedIpv4(std::string_view text);

// The IPv4 address (host byte order) of name, or std::nullopt. A dotted address is
// returned as it is, without a query. Otherwise one A query goes to the maker's or the
// public server and the answer is awaited for about 3 seconds (checked every 100 ms);
// stopped (may be empty) is asked between the checks and, once it answers true, ends the
// look-up. Blocks the calling thread.
std::optional<uint32_t> DnsResolve(std::string_view name, const ResolverEndpoints& ep,
                                   const std::function<bool()>& stopped = {});

// The query datagram for the A record of name with the given identifier (recursion
// desired, one question, class IN). The name is carried as written; one trailing dot is
// allowed. Empty when the name is unusable: empty, an empty label, a label over 63 bytes
// or more than 253 characters without the trailing dot.
std::vector<uint8_t> BuildDnsQuery(std::string_view name, uint16_t id);

enum DnsReplyResult {
  DNS_REPLY_OK = 0,       // *address holds the answer
  DNS_REPLY_FOREIGN = 1,  // not the answer to this query (identifier, QR flag or question
                          // differ, or too short to tell): ignore it and keep waiting
  DNS_REPLY_FAILED = 2,   // the answer to this query, but it gives no usable address
};
// Parses a reply datagram against the query that was sent (as built by BuildDnsQuery).
// The last A record of the answer and additional sections wins; a reply with an error
// code, without answers or without any A record fails, and so does any malformed reply:
// compression pointers that do not point strictly backwards or jump too often, a name
// over 255 bytes, a record running past the datagram, an A record not 4 bytes long.
DnsReplyResult ParseDnsReply(const uint8_t* data, size_t len, std::span<const uint8_t> query,
                             uint32_t* address);

enum DdnsResult {
  DDNS_OK = 0,
  DDNS_NOT_FOUND = -1,       // no answer, connect failed, or no usable address in the page
  DDNS_NOT_REGISTERED = -2,  // the page says the device is not registered
  DDNS_READ_FAILED = -3,     // a receive error, or the page was not complete in time
  DDNS_STOPPING = -21,       // stopped said so
};

// Asks the web server (serverAddr, host byte order, port ep.ddnsWebPort) for the address
// of the device registered as addressText. On DDNS_OK *found holds the address taken from
// the page (a host name or a dotted IPv4 address). *timedOut (may be null) is set when
// the page was not complete 3 seconds after it began to arrive (the result is then
// DDNS_READ_FAILED). stopped as for DnsResolve. Connect, request and the wait for the first
// bytes are bounded by 3 seconds each. An address text containing CR, LF or NUL is
// refused (DDNS_NOT_FOUND) before any connection.
int DdnsHttpLookup(std::string_view addressText, uint32_t serverAddr,
                   const ResolverEndpoints& ep, const std::function<bool()>& stopped,
                   std::string* found, bool* timedOut);

// Evaluates a received page: DDNS_OK with *found set, DDNS_NOT_FOUND or
// DDNS_NOT_REGISTERED. The page must carry "Location:" and "Server:"; "DVR_Error="
// means not registered; the address is the text of the first link
// <a HREF="http://... up to its first ':' or, when the link has none, its first '/'.
int ParseDdnsPage(std::string_view page, std::string* found);

}  // namespace vms
