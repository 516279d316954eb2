function test_readme(readme, picture)
    % test_readme(README, PICTURE): the example of README.md's section "MATLAB and Octave" runs as it stands, from
    % the top of the checkout, and draws the IV series (10 sweeps of 6,000 samples) over its stimulus; the drawing
    % is written to PICTURE (SVG, with Octave's gnuplot toolkit: Debian's gnuplot-nox and fonts-freefont-otf).
    text = fileread(readme);
    section = regexp(text, '## MATLAB and Octave\n(.*)', 'tokens', 'once');
    code = regexp(section{1}, '```matlab\n(.*?)```', 'tokens', 'once');
    require(~isempty(code), 'README.md has no example under "MATLAB and Octave"');
    require(any(strcmp(available_graphics_toolkits(), 'gnuplot')), ...
            'Octave has no graphics toolkit to draw with (Debian: gnuplot-nox, fonts-freefont-otf)');
    graphics_toolkit('gnuplot');
    warning('off', 'Octave:gnuplot-graphics');
    figure('visible', 'off');
    run_example(code{1});
    print(gcf(), picture, '-dsvg');
    drawn = fileread(picture);
    require(numel(strfind(drawn, '<path')) >= 20, 'the drawing %s has fewer lines than the sweeps', picture);
end

function run_example(code)
    eval(code);
    require(isequal(size(X), [10, 6000]) && isequal(size(C), [10, 6000]) && numel(t) == 6000, ...
            'the example loads %s values and %s commands', mat2str(size(X)), mat2str(size(C)));
end
