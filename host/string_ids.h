// Ids of the host's string table that this system fetches with GetString,
// and their length limits.
#pragma once

namespace string_ids {

inline constexpr int kShortLimit = 150;
inline constexpr int kLongLimit = 8192;

inline constexpr int kWinsockFailed = 86;
inline constexpr int kFieldRequired = 1001;
inline constexpr int kOk = 1021;
inline constexpr int kCancel = 1022;
inline constexpr int kHelp = 1023;
inline constexpr int kYes = 1024;
inline constexpr int kNo = 1025;
inline constexpr int kActivateExplanation = 4500;  // long
inline constexpr int kCertDoneExplanation = 4501;  // long; format with one %s
inline constexpr int kCountryLabel = 4502;
inline constexpr int kStateLabel = 4503;
inline constexpr int kCityLabel = 4504;
inline constexpr int kCompanyLabel = 4505;
inline constexpr int kDepartmentLabel = 4506;
inline constexpr int kHostNameLabel = 4507;
inline constexpr int kEMailLabel = 4508;
inline constexpr int kGenerateButton = 4509;
inline constexpr int kInterfaceName = 4510;
inline constexpr int kInstalledLabel = 4511;
inline constexpr int kSelectOptionLabel = 4512;
inline constexpr int kReturnButton = 4513;
inline constexpr int kInstallFromCaButton = 4514;
inline constexpr int kNewCertificateButton = 4515;
inline constexpr int kNewCertConfirmation = 4516;     // long
inline constexpr int kInstallCertExplanation = 4517;  // long; format with one %s
inline constexpr int kChallengePasswordLabel = 4518;
inline constexpr int kReenterPasswordLabel = 4519;
inline constexpr int kPasswordsDiffer = 4520;

}  // namespace string_ids
