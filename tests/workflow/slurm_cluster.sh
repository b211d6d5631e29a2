# A one-node SLURM cluster on 127.0.0.1 for the checks (sourced; needs root):
# munged with its own key and socket, slurmctld and slurmd in the foreground,
# every file under one folder (nothing in /etc/slurm or /run/munge), the
# machine's CPUs and memory, no accounting, CPUs bound by task/affinity.
#
#   start_cluster DIR   exports SLURM_CONF; returns once the node is idle
#   stop_cluster        cancels every job, waits for them, then stops the daemons

cluster_pids=()

start_cluster() {
  local dir=$1 ports node
  mountpoint -q /sys/fs/cgroup 2>/dev/null || { echo "slurm: $(cgroup_state)" >&2; return 1; }
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 700 "$dir/munge"
  head -c 1024 /dev/urandom >"$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
  munged --foreground --force --socket="$dir/munge/socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" --seed-file="$dir/munge/seed" >"$dir/log/munged.out" 2>&1 &
  cluster_pids+=($!)
  # Two ports free on this machine now.
  ports=$(python3 -c 'import socket
socks = [socket.socket() for _ in range(2)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))')
  node=$(slurmd -C | sed -n '1s/^NodeName=[^ ]* //p')
  : >"$dir/plugstack.conf"
  cat >"$dir/slurm.conf" <<EOF
ClusterName=velkcheck
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=${ports% *}
SlurmdPort=${ports#* }
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
NodeName=velk1 NodeAddr=127.0.0.1 NodeHostname=$(hostname -s) $node State=UNKNOWN
PartitionName=main Nodes=velk1 Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$dir/slurm.conf
  local i
  for i in $(seq 50); do [ -S "$dir/munge/socket" ] && break; sleep 0.1; done
  slurmctld -D -f "$SLURM_CONF" >"$dir/log/slurmctld.out" 2>&1 &
  cluster_pids+=($!)
  slurmd -D -f "$SLURM_CONF" -N velk1 >"$dir/log/slurmd.out" 2>&1 &
  cluster_pids+=($!)
  for i in $(seq 150); do
    [ "$(sinfo --noheader --nodes=velk1 --format=%t 2>/dev/null)" = idle ] && return 0
    sleep 0.2
  done
  echo "slurm: the node did not come up in 30 s ($(cgroup_state))" >&2
  tail -n 5 "$dir"/log/*.log >&2
  return 1
}

# slurmd stops at start-up when its cgroup plugin (loaded even with
# proctrack/linuxproc) finds no file system on /sys/fs/cgroup, as in a
# container or chroot that does not mount it.
cgroup_state() {
  if mountpoint -q /sys/fs/cgroup 2>/dev/null; then
    echo "slurmd needs /sys/fs/cgroup, which is mounted"
  else
    echo "slurmd needs /sys/fs/cgroup, which is not mounted: mount -t cgroup2 none /sys/fs/cgroup"
  fi
}

# A job step still running when slurmd stops outlives it and ignores SIGTERM:
# the jobs go first, and the daemons only once the queue is empty.
stop_cluster() {
  local i
  if [ -n "${SLURM_CONF:-}" ] && [ ${#cluster_pids[@]} -ge 2 ]; then
    squeue --noheader --format=%i 2>/dev/null | xargs -r scancel 2>/dev/null || true
    for i in $(seq 150); do
      [ -z "$(squeue --noheader --format=%i 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; i--)); do
    stop_pid TERM "${cluster_pids[i]}"
  done
  cluster_pids=()
}

# stop_pid SIGNAL PID: the signal, then SIGKILL if PID still runs 10 s later.
stop_pid() {
  kill -"$1" "$2" 2>/dev/null || { wait "$2" 2>/dev/null || true; return 0; }
  for _ in $(seq 100); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$2" 2>/dev/null || true
  wait "$2" 2>/dev/null || true
}
