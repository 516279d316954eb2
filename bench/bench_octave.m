1;
% Loading speed of the MATLAB and Octave binding against C, in one run.
%
% The 4,000,000-sample 16-bit bundle (written by build/bench/write_bench_bundle) is loaded, in rounds that take
% turns,
%   - by C (build/bench/time_trace_load): malloc, tiller_load_values, free, as a program does for a new array;
%     and into one buffer used again;
%   - by Octave: x = rec.load(1, 1, 1, 1), the package's method, the gateway's call and Octave's own copy of the
%     array that a MEX file returns included; and the gateway called directly.
% Goal: rec.load at most 1.5 times the C load into a new buffer. It also gives what Octave takes to make a new
% array of 4,000,000 doubles by itself (zeros(4e6, 1): Octave fills every array it makes), and what rec.load takes
% beyond that: Octave copies every array that a MEX file makes, so the gateway has Octave make the result and
% Tiller writes into it (matlab/mex_loads.c), and Octave's own array is the least a load into a new array costs.
%
% Run from the top of a built checkout, after make octave:  octave-cli bench/bench_octave.m [BUILD [ROUNDS]]

function seconds = median_of(call, count)
    times = zeros(1, count);
    for k = 1:count
        start = tic;
        x = call();
        times(k) = toc(start);
    end
    seconds = median(times);
end

args = argv();
build = 'build';
rounds = 7;
if numel(args) >= 1, build = args{1}; end
if numel(args) >= 2, rounds = str2double(args{2}); end
addpath(fullfile(build, 'matlab'));
path = [tempname(), '.dat'];
if system(sprintf('"%s" "%s"', fullfile(build, 'bench', 'write_bench_bundle'), path)) ~= 0
    error('cannot write the bundle');
end
loads = 20;
rec = fenwick.open(path);
tree = rec.tree;  % the tree is made before anything is timed
id = fenwick_mex('open', path);
c_fresh = zeros(1, rounds);
c_reused = zeros(1, rounds);
octave_load = zeros(1, rounds);
gateway = zeros(1, rounds);
zeros_s = zeros(1, rounds);
for round = 1:rounds
    [status, output] = system(sprintf('"%s" "%s" %d', fullfile(build, 'bench', 'time_trace_load'), path, loads));
    if status ~= 0, error('time_trace_load failed: %s', output); end
    c = sscanf(output, '%f');
    c_fresh(round) = c(1);
    c_reused(round) = c(2);
    octave_load(round) = median_of(@() rec.load(1, 1, 1, 1), loads);
    gateway(round) = median_of(@() fenwick_mex('load', id, 1, 1, 1, 1, 1, Inf, 1, 1), loads);
    zeros_s(round) = median_of(@() zeros(4e6, 1), loads);
end
rec.close();
fenwick_mex('close', id);
delete(path);
c_ms = 1e3 * median(c_fresh);
octave_ms = 1e3 * median(octave_load);
printf('C, new buffer:          %7.3f ms\n', c_ms);
printf('C, buffer used again:   %7.3f ms\n', 1e3 * median(c_reused));
printf('Octave, rec.load:       %7.3f ms  ratio to C %.2f (goal: at most 1.5)\n', octave_ms, octave_ms / c_ms);
printf('Octave, the gateway:     %7.3f ms  ratio to C %.2f\n', 1e3 * median(gateway), 1e3 * median(gateway) / c_ms);
zeros_ms = 1e3 * median(zeros_s);
printf('Octave, zeros(4e6, 1):  %7.3f ms  (a new array of the same size, made by Octave alone)\n', zeros_ms);
printf('rec.load beyond zeros:  %7.3f ms  ratio to C %.2f\n', octave_ms - zeros_ms, (octave_ms - zeros_ms) / c_ms);
