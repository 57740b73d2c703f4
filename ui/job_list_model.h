#pragma once
// A station queue shown as rows of text: the adapter between the typed jobs
// and the list a window draws. It follows every change of its queue.
#include "pipeline/job.h"
#include "pipeline/services.h"
#include "ui/list_model.h"

namespace plotdesk {

class JobListModel {
 public:
  JobListModel(JobQueue& queue, PipelineList kind);
  ~JobListModel();
  JobListModel(const JobListModel&) = delete;
  JobListModel& operator=(const JobListModel&) = delete;

  ListModel& model() { return model_; }
  // The columns of one job: watcher list "File Name", "Cause"; print queue
  // "File Name", "File Size(mm)"; printed list "File Name", "Result", "Time", "Cause".
  static ListModel::Row rowOf(const Job& job, PipelineList kind);

 private:
  void follow(const QueueChange& change);

  JobQueue& queue_;
  PipelineList kind_;
  ListModel model_;
  int subscription_;
};

}  // namespace plotdesk
