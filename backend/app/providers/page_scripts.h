// The in-page scripts of the practice-site providers. They are files shipped with the
// backend (PAGE_SCRIPTS_DIR), not strings in the code, because the tablet's own web view
// runs the very same texts. Each file is one JavaScript expression whose value (a promise
// is awaited) is plain JSON; a few are functions that the caller applies to arguments.
#pragma once

#include <string>

namespace drillwise::providers {

// NeetCode: the login record from the persisted sign-in, or null (asynchronous).
inline constexpr const char* AUTH_CHECK_JS = "auth_check.js";
// NeetCode practice page: clicks every collapsed section open; returns the click count.
inline constexpr const char* EXPAND_ACCORDIONS_JS = "expand_accordions.js";
// NeetCode practice page: the problem rows.
inline constexpr const char* EXTRACT_ROWS_JS = "extract_rows.js";
// NeetCode problem page: the rows of the Submissions tab.
inline constexpr const char* SUBMISSIONS_TAB_JS = "submissions_tab.js";
// LeetCode: the userStatus record of the signed-in page, or null (asynchronous).
inline constexpr const char* LEETCODE_USER_STATUS_JS = "leetcode_user_status.js";
// LeetCode: every problem with the user's status, or null (asynchronous).
inline constexpr const char* LEETCODE_PROBLEM_LIST_JS = "leetcode_problem_list.js";
// LeetCode: a function of the offset giving one submissionList page (asynchronous).
inline constexpr const char* LEETCODE_SUBMISSION_PAGE_JS = "leetcode_submission_page.js";

// The text of the script file `name` in PAGE_SCRIPTS_DIR, read on first use and kept.
// Raises std::runtime_error naming the file when it cannot be read. Thread-safe.
const std::string& page_script(const std::string& name);

}  // namespace drillwise::providers
