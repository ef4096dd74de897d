// The planner: everything that decides what the user does today. One include for the
// pages; each concept lives in its own header.
#pragma once

#include "app/scheduler/daily_plan.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/new_problems.h"
#include "app/scheduler/pace.h"
#include "app/scheduler/plan_items.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/relearn.h"
#include "app/scheduler/review_queue.h"
