// The review log's way out and in (services/review_csv.h): GET /export/reviews.csv and
// POST /import/reviews, whose preview page lists what would be added, what is already
// there and each bad row by its line, and offers the import itself.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/review_csv.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The largest review log an import reads: some 100,000 reviews with long notes.
inline constexpr size_t REVIEW_CSV_UPLOAD_MAX_BYTES = size_t(64) << 20;
// What Settings says when a log is larger.
inline constexpr const char* REVIEW_CSV_TOO_LARGE =
    "Import failed: the review log is larger than 64 MB. Nothing was imported.";

// The whole log as a download, reviews-YYYY-MM-DD.csv (the local date).
void export_reviews(const httplib::Request& req, httplib::Response& res);

// `file` (a multipart upload) or `content` (the text the preview page carries on), and
// `mode`: "preview" (the default) shows the plan; "import" writes it when no row is bad
// and shows what it did. A file with bad rows answers 422 with them listed.
void import_reviews(const httplib::Request& req, httplib::Response& res);

// The template context of review_import.html for `plan`; `content` (the file's text) is
// carried on to the import only while the plan can be imported.
nlohmann::json review_import_context(const services::ReviewImportPlan& plan, const std::string& content,
                                     const std::string& filename);

}  // namespace drillwise::web
